// Bytes, formatted text and lines on an open handle, built on FARead and FAWrite.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "fileaccess/fa_internal.h"
#include "fileaccess/fileio.h"

namespace korva {

int32_t FAReadByte(FAHandle* h) {
  uint8_t byte = 0;
  if (FARead(h, &byte, 1, kFAFromCurrent, 0) == 1) return byte;
  return FALastError(FAIsHandle(h) ? h : nullptr);
}

int32_t FAWriteByte(FAHandle* h, int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  if (FAWrite(h, &b, 1, kFAFromCurrent, 0) == 1) return kStatusOk;
  return FALastError(FAIsHandle(h) ? h : nullptr);
}

namespace {

int32_t WriteFormattedV(FAHandle* h, char* buffer, int32_t size, const char* format, va_list args) {
  if (buffer == nullptr || size <= 0 || format == nullptr) {
    FARecord(FAIsHandle(h) ? h : nullptr, kStatusBadArgument);
    return 0;
  }
  int n = std::vsnprintf(buffer, static_cast<size_t>(size), format, args);
  if (n < 0) {
    FARecord(FAIsHandle(h) ? h : nullptr, kStatusBadArgument);
    return 0;
  }
  int32_t length = n < size ? n : size - 1;
  return FAWrite(h, buffer, length, kFAFromCurrent, 0);
}

}  // namespace

int32_t FAWriteFormatted(FAHandle* h, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int32_t n = WriteFormattedV(h, buffer, sizeof buffer, format, args);
  va_end(args);
  return n;
}

int32_t FAWriteFormattedInto(FAHandle* h, char* buffer, int32_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = WriteFormattedV(h, buffer, size, format, args);
  va_end(args);
  return n;
}

int32_t FAWriteLineEnd(FAHandle* h, int kind) {
  switch (kind) {
    case kFALineCR:
      return FAWrite(h, "\r", 1, kFAFromCurrent, 0);
    case kFALineLF:
      return FAWrite(h, "\n", 1, kFAFromCurrent, 0);
    case kFALineCRLF:
    case kFALineCRLFToo:
      return FAWrite(h, "\r\n", 2, kFAFromCurrent, 0);
    default:
      FARecord(FAIsHandle(h) ? h : nullptr, kStatusBadArgument);
      return 0;
  }
}

int32_t FAReadLine(FAHandle* h, char* buffer, int32_t size, int terminator, int32_t* ended_by) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (buffer == nullptr || size <= 0) return FARecord(h, kStatusBadArgument);
  int32_t n = 0;
  int32_t ended = 0;
  for (;;) {
    if (n == size - 1) break;  // full: the rest of the line stays to be read
    uint8_t c = 0;
    if (FARead(h, &c, 1, kFAFromCurrent, 0) != 1) {
      int32_t status = h->last_status;
      buffer[n] = '\0';
      if (status != kStatusEndOfFile) return status;
      if (n == 0) {
        if (ended_by != nullptr) *ended_by = kStatusEndOfFile;
        return kStatusEndOfFile;
      }
      ended = kStatusEndOfFile;
      break;
    }
    if (terminator >= 0 && terminator <= 255 && c == terminator) {
      ended = terminator;
      break;
    }
    if (c == '\n') {
      ended = kFALineLF;
      break;
    }
    if (c == '\r') {
      uint8_t next = 0;
      if (FARead(h, &next, 1, kFAFromCurrent, 0) == 1) {
        if (next == '\n') {
          ended = kFALineCRLF;
        } else {
          FASetPos(h, kFAFromCurrent, -1);  // the byte after the CR begins the next line
          ended = kFALineCR;
        }
      } else {
        if (h->last_status != kStatusEndOfFile) {
          buffer[n] = '\0';
          return h->last_status;
        }
        ended = kFALineCR;
      }
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  if (ended_by != nullptr) *ended_by = ended;
  FARecord(h, kStatusOk);
  return n;
}

}  // namespace korva
