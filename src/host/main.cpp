/*
 * Passes the arguments after the program name to the command line.
 */
#include "commandline.h"

int main(int argc, char *argv[])
{
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return hostcli::run(arguments, stdin, stdout, stderr);
}
