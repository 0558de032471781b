#include <QStringList>

#include <cstdio>
#include <cstring>

int DownloadCommand(const QStringList &args);

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "download") == 0) {
    QStringList args;
    for (int i = 2; i < argc; ++i)
      args << QString::fromLocal8Bit(argv[i]);
    return DownloadCommand(args);
  }
  std::fprintf(stderr, "usage: vel10mon-cli <command> ...\n");
  return 2;
}
