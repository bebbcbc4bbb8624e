#include "converter/capture_state.h"

#include "common/helpers.h"
#include "converter/output.h"
#include "converter/settings.h"
#include "platform/durable.h"
#include "platform/fs.h"
#include "platform/record_file.h"

namespace converter {

std::string StateFileName() {
  return FileBesideProgram(ProgramPath(), ".BIN");
}

std::string ResumeFileName() {
  return FileBesideProgram(ProgramPath(), ".CAP");
}

void LoadCaptureState(CaptureState& state) {
  const std::string name = StateFileName();
  platform::RecordFile f;
  uint8_t bytes[kCaptureStateSize];
  int e = 0;
  if (common::FileExists(name)) {
    e = platform::OpenRecordFile(f, name, kCaptureStateSize);
    if (e == 0) e = platform::ReadRecord(f, bytes);
    if (e == 0) DecodeCaptureState(bytes, state);
  } else {
    // Made under a second name and put in place whole, so that a run
    // ended at any moment never leaves an empty state file behind.
    const std::string fresh = name + "~";
    e = platform::CreateRecordFile(f, fresh, kCaptureStateSize);
    state.LastFiled = 0;
    state.CaptureMarker = std::string_view();
    EncodeCaptureState(state, bytes);
    if (e == 0) e = platform::WriteRecord(f, bytes);
    if (platform::IsOpen(f)) {
      int c = platform::CloseRecordFile(f);
      if (e == 0) e = c;
    }
    // Its bytes reach the disk before its name does: a power cut never
    // leaves an empty state file either.
    if (e == 0) e = platform::SyncFile(fresh);
    if (e == 0) e = platform::RenameFile(fresh, name);
    if (e != 0) platform::EraseFile(fresh);
  }
  if (platform::IsOpen(f)) {
    int c = platform::CloseRecordFile(f);
    if (e == 0) e = c;
  }
  if (e != 0) {
    if (Talk(3)) SayError("*** Error reading " + name);
    SayWhyNotOpened(name, e);
    Fail(1);
  }
}

void SaveCaptureState(const CaptureState& state) {
  const std::string name = StateFileName();
  platform::RecordFile f;
  uint8_t bytes[kCaptureStateSize];
  EncodeCaptureState(state, bytes);
  int e = platform::OpenRecordFile(f, name, kCaptureStateSize);
  if (e == 0) e = platform::WriteRecord(f, bytes);
  if (platform::IsOpen(f)) {
    int c = platform::CloseRecordFile(f);
    if (e == 0) e = c;
  }
  if (e != 0) {
    if (Talk(3)) SayError("*** Error writing " + name);
    SayWhyNotOpened(name, e);
    Fail(1);
  }
}

}  // namespace converter
