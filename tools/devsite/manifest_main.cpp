/*
 * Entry point that hands the command line to manifestMain and returns its exit code.
 */
#include "tools/devsite/manifest_gen.hpp"
int main(int argc, char** argv) { return ef::devsite::manifestMain(argc, argv); }
