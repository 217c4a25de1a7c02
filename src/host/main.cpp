#include "commandline.h"

#include <cstring>

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("kavro-host " KAVRO_VERSION);
        return hostcli::ExitAnswered;
    }
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return hostcli::run(arguments, stdin, stdout, stderr);
}
