// grabpcx <infile.ext> [<outfile.pcx>]
#include "converter/Converter.h"

int main(int argc, char** argv) {
  return RunConverter(argc, argv);
}
