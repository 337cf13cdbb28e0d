// Process entry of the game.
#include "app/entry.hpp"

int main(int argc, char** argv) { return fenmoor::tallow::program_main(argc, argv); }
