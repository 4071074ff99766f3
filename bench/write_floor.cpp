// The cost of keyhex's writes alone: `write_floor COUNT SIZE` makes COUNT
// write(2) calls of SIZE bytes to standard output, as a plain loop.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: write_floor COUNT SIZE\n", stderr);
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    const long size = std::strtol(argv[2], nullptr, 10);
    if (count < 0 || size <= 0)
        return 2;
    const std::vector<char> block(static_cast<size_t>(size), 'k');
    for (long i = 0; i < count; ++i)
        if (write(1, block.data(), block.size()) != size)
            return 1;
    return 0;
}
