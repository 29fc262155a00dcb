// The receiver's start-up, on a machine that has been switched on.
#pragma once

// Brings the machine from a bare text screen to the running receive loop;
// every error found on the way writes its lines and ends the program.
[[noreturn]] void StartReceiver(int ArgumentCount, char** Arguments);
