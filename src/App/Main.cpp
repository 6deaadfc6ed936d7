// The game's entry point.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "kirvalest: the application shell is not built yet; the game cannot start.\n");
    return 1;
}
