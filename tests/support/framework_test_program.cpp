/*
 * Gives StartTestProgram an empty body, so calling it does nothing.
 */
#include "support/test_program.h"

void StartTestProgram() {}
