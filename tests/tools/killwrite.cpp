// Helper of the file tests: begins to replace a file with the program's writer and is killed
// before it could rename the new content into place; or, with "wait", waits for a line on its
// standard input before it commits (a save in progress), and exits 0 when the commit succeeded.
//
//   killwrite <file> <bytes> [wait]

#include "Files.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    files::SafeFile file{QByteArray(argv[1])};
    file.write(QByteArray(std::atoi(argv[2]), 'x'));
    if (argc == 4 && std::strcmp(argv[3], "wait") == 0) {
        std::puts("writing");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 3;
        return file.commit() ? 0 : 4;
    }
    std::raise(SIGKILL);
    return 0;
}
