// Process entry of the game. The run wrapper and the game's main function grow here.
#include <cstdio>

int main(int argc, char** argv)
{
    std::puts("Velloran Demo 1.1.1");
    return 0;
}
