// The receive loop: one received line per pass, until the exit command.
#pragma once

[[noreturn]] void ReceiveLoop();
