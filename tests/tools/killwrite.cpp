// Helper of the file tests: begins to replace a file with the program's writer and is killed
// before it could rename the new content into place.
//
//   killwrite <file> <bytes>

#include "Files.h"

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    files::SafeFile file{QByteArray(argv[1])};
    file.write(QByteArray(std::atoi(argv[2]), 'x'));
    std::raise(SIGKILL);
    return 0;
}
