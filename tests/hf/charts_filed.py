"""The archive's records: the chart the operator filed first."""

import json
import os


def first_filed(charts):
    """(NAME, record) of the chart grabbed first in the folder, or (None, {}) when none is.

    A grab at the recording's end files the same chart again (NAME-2): the operator's own grab
    at the stop tone is the earlier one.
    """
    filed = []
    if os.path.isdir(charts):
        for file in os.listdir(charts):
            if file.endswith(".json"):
                with open(os.path.join(charts, file)) as f:
                    record = json.load(f)
                filed.append((record.get("grabbed") or "", file[:-5], record))
    if not filed:
        return None, {}
    _, name, record = min(filed, key=lambda entry: (entry[0], len(entry[1]), entry[1]))
    return name, record
