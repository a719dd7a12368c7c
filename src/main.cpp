/*
 * The process exit status is whatever the command dispatcher returns.
 */
#include "cmd/commands.h"

int main(int argc, char** argv) { return vemra::cmd::Execute(argc, argv); }
