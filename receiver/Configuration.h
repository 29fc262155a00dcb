// Reading the receiver's settings and grey shades from the configuration file.
#pragma once

#include "common/ReceiverConfig.h"

void ReadConfiguration(int ArgumentCount, char** Arguments);
void ConfigurationError();
