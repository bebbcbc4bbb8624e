// Text files, read line by line or character by character and written with
// CR LF line ends.
//
// Reading: a carriage return, a carriage return plus line feed, or a lone
// line feed ends a line; a Ctrl-Z (character 26) ends the file; a line
// longer than the caller's maximum (255 unless told) is cut and the rest of
// it skipped. The end of the file after a final line end gives no extra
// empty line. The reader reads through a buffer the caller gives.
//
// Only a regular file (or a symbolic link to one) is opened, for reading or
// writing: any other name gives kErrNotRegular (EISDIR for a directory)
// without waiting, and nothing is written to it.
//
// Every operation leaves an I/O result; a read failure stays pending in the
// file (pending_error) so that a loop "while not at end and no error" stops
// and the caller can report it afterwards.
#ifndef PLATFORM_TEXT_FILE_H_
#define PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TextIn {
  int fd = -1;
  std::span<char> buffer;
  size_t start = 0;     // next unread byte in buffer
  size_t end = 0;       // bytes held in buffer
  bool at_eof = false;  // no more bytes from the system (or Ctrl-Z met)
  bool ctrl_z = false;  // the text ended at a Ctrl-Z, buffer[start] holds it
  int pending_error = 0;
  std::string path;
  // Called right before every read of the file (the fault switch
  // included), when set; false: the read is not made and nothing more is
  // read (TextAtEnd is true from then on). For a reader that must not read
  // over what its consumers still look at.
  bool (*before_read)(void* context) = nullptr;
  void* before_read_context = nullptr;
  bool stopped = false;  // before_read said no
  // Called after every read of the file with the bytes it gave, when set
  // (on the thread that reads): for a caller that keeps a check of what
  // was read.
  void (*after_read)(void* context, std::string_view bytes) = nullptr;
  void* after_read_context = nullptr;
};

// Which file a name or an open file is: its device and inode.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Opens the file for reading through `buffer` (at least one byte; it must
// outlive the file).
int OpenTextIn(TextIn& f, const std::string& path, std::span<char> buffer);
// Before the first read: the reading begins at byte offset of the file
// (the caller knows it is the start of a line).
int StartTextAt(TextIn& f, int64_t offset);
// The identity of the open file and its byte size now.
int TextInIdentity(const TextIn& f, FileIdentity* id, int64_t* size);
// The identity of the file the name leads to now (a link is followed).
int PathIdentity(const std::string& path, FileIdentity* id);
// True when nothing is left to read: the file is used up, a Ctrl-Z comes
// next, or a read failed (see pending_error).
bool TextAtEnd(TextIn& f);
// Reads the next line (without its line end) into *line, cut to max_len
// characters. Returns the I/O result; at the end of the file the line is
// empty and the result is 0 (test TextAtEnd first).
int ReadTextLine(TextIn& f, std::string* line, size_t max_len = 255);
// The same line without a copy where it can be had: *line points into the
// read buffer when the whole line lies in it, otherwise into *spill, which
// the line is then gathered in. Valid until the next read of the file.
int ReadTextLineView(TextIn& f, std::string* spill, std::string_view* line,
                     size_t max_len = 255);
// The lines ReadTextLineView would give one by one, up to max_lines of
// them, as long as each lies whole in the read buffer with its line end
// and TextAtEnd would be false before it: no read, no gathering. Returns
// how many (0 when the next line is not such a one; then ReadTextLineView
// gives it). Valid until the next read of the file.
size_t ReadTextLineViews(TextIn& f, std::string_view* lines, size_t max_lines,
                         size_t max_len = 255);
// Reads one character; false at the end of the file or on a read failure
// (pending_error tells which). Line ends come through as characters.
bool ReadTextChar(TextIn& f, char* c);
// After the text ended at a Ctrl-Z: the bytes from that Ctrl-Z to the end
// of the file, as they stand, into *rest (for a program that rewrites the
// text and must keep what follows it). Empty when the text ended with the
// file. Returns the I/O result of the reads.
int ReadTextAfterEnd(TextIn& f, std::string* rest);
int CloseTextIn(TextIn& f);

struct TextOut {
  int fd = -1;
  std::vector<char> pending;
  int error = 0;  // first failure; later writes are dropped
  std::string path;
};

// Creates the file (replacing any regular file of that name) for writing.
int CreateTextOut(TextOut& f, const std::string& path);
// Writes text as it stands; WriteTextLine adds CR LF. Both return the first
// failure so far (0 while all went well).
int WriteText(TextOut& f, std::string_view text);
int WriteTextLine(TextOut& f, std::string_view text);
// Writes out what is buffered and closes; returns the first failure of the
// file's life, the close included.
int CloseTextOut(TextOut& f);

// A text held in memory instead of a file, read and written by the same
// rules, so that what a file would hold can be looked at before anything
// is written. OpenTextInMemory reads `text` (which must outlive f) as the
// content of a file; CreateTextOutMemory collects what is written in
// f.pending, which keeps it after CloseTextOut. No file is touched, and
// the fault switch is not met.
inline constexpr int kInMemory = -2;  // the fd of such a text
void OpenTextInMemory(TextIn& f, std::span<char> text);
void CreateTextOutMemory(TextOut& f);

}  // namespace platform

#endif  // PLATFORM_TEXT_FILE_H_
