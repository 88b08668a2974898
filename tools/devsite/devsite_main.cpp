/*
 * Hands the command line to devsiteMain and returns its exit code.
 */
#include "tools/devsite/site_server.hpp"
int main(int argc, char** argv) { return ef::devsite::devsiteMain(argc, argv); }
