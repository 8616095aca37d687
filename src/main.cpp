/*
 * Entry point that hands all control to the shell's `run`.
 */
#include "shell/run.h"

int main() {
    dorvexa::shell::run();
}
