// Stand-in for the user's word processor: writes every argument after the
// first, each ended by a NUL byte, into the file the first argument names.
// The file appears whole (written aside, then renamed) once it is complete.
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string out = argv[1];
    const std::string part = out + ".part";
    std::FILE *f = std::fopen(part.c_str(), "wb");
    if (!f)
        return 3;
    for (int i = 2; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\0', f);
    }
    if (std::fclose(f) != 0)
        return 4;
    return std::rename(part.c_str(), out.c_str()) == 0 ? 0 : 5;
}
