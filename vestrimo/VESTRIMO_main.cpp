/*
 * Hands the command line to VestrimoMain and returns its exit status.
 */
#include "VESTRIMO.h"

int main(int argc, char** argv)
{
    return VestrimoMain(argc, argv);
}
