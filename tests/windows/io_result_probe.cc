// A test program of the Windows build: opens a file through the file
// layer as the programs do and ends as they end on a fatal I/O error, so
// that a test under wine sees the number a real system error shows.
//
//   io_result_probe r|w <path>   read: open it; w: create it
//
// Exit code 0 when the open worked, else the fatal error's.
#include <string>

#include "platform/process.h"
#include "platform/record_file.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string mode = argv[1];
  const std::string path = argv[2];
  platform::RecordFile f;
  const int e = mode == "w" ? platform::CreateRecordFile(f, path, 1)
                            : platform::OpenRecordFileForReading(f, path, 1);
  if (e != 0) platform::FatalIoError("open", path, e);
  platform::CloseRecordFile(f);
  return 0;
}
