// Streams over a growable memory block and over files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "com/runtime_internal.h"

namespace {

// Seconds become ten million units each and nanoseconds are divided by 100, dropping any
// remainder. A time of 1 s and 550 ns after the Unix epoch gives kEpochDelta + 10000000 + 5.
FILETIME ToFileTime(const timespec& ts) {
  // 100-nanosecond intervals since 1601-01-01.
  constexpr unsigned long long kEpochDelta = 116444736000000000ULL;
  unsigned long long t = kEpochDelta + static_cast<unsigned long long>(ts.tv_sec) * 10000000ULL +
                         static_cast<unsigned long long>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Shared IUnknown and the parts of IStream that are the same for both kinds.
class StreamBase : public IStream {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // One pointer serves all three identifiers because these interfaces form a single inheritance
    // chain. The reference added here belongs to the caller.
    if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object is gone after the delete. The atomic
    // decrement lets exactly one caller see zero.
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // Copies through the virtual Read and the target's Write, so both positions advance. Read has
  // dropped its lock before Write is called, which lets a memory stream copy into its own clone
  // without deadlock. For cb = 40000 the chunks are 16384, 16384 and 7232 bytes.
  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (!pstm) return STG_E_INVALIDPOINTER;
    ULONGLONG left = cb.QuadPart, read = 0, written = 0;
    BYTE buf[16384];
    HRESULT hr = S_OK;
    while (left > 0) {
      ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof buf)), got = 0;
      hr = Read(buf, want, &got);
      // A short read does not end the copy; only a failure or a read of zero bytes does. This
      // works for both streams, although they report the end differently.
      if (FAILED(hr) || got == 0) break;
      read += got;
      ULONG put = 0;
      hr = pstm->Write(buf, got, &put);
      written += put;
      if (FAILED(hr)) break;
      // A target that takes fewer bytes without reporting an error counts as full. The bytes it
      // did take are already in written.
      if (put < got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      left -= got;
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    // Turns the S_FALSE of a memory read at the end into S_OK, since running out of source data is
    // not a failure here.
    return FAILED(hr) ? hr : S_OK;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

 protected:
  // Protected, so holders of a StreamBase pointer end its life through Release.
  virtual ~StreamBase() = default;

  // The new position of a seek, or STG_E_INVALIDFUNCTION for a bad origin or a negative result.
  static HRESULT NewPosition(LARGE_INTEGER move, DWORD origin, ULONGLONG current, ULONGLONG size, ULONGLONG* out) {
    // With size 100, origin STREAM_SEEK_END and move -30 the result is 70; from position 10,
    // STREAM_SEEK_CUR with -20 is refused. A result past the end is accepted, and *out is written
    // only on success.
    long long base;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<long long>(current); break;
      case STREAM_SEEK_END: base = static_cast<long long>(size); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    long long pos;
    if (__builtin_add_overflow(base, move.QuadPart, &pos) || pos < 0) return STG_E_INVALIDFUNCTION;
    *out = static_cast<ULONGLONG>(pos);
    return S_OK;
  }

 private:
  // Starts at one: the reference that the creating function hands to its caller.
  std::atomic<ULONG> refs_{1};
};

// The bytes of a memory stream; shared by a stream and its clones.
struct MemoryData {
  // Guards bytes and also the pos_ of each MemoryStream that shares this block.
  std::mutex mutex;
  std::vector<BYTE> bytes;
};

// A position over a shared MemoryData. Clones see each other's writes and size changes but move
// independently, and the block is freed with the last stream that holds it.
class MemoryStream final : public StreamBase {
 public:
  explicit MemoryStream(std::shared_ptr<MemoryData> data, ULONGLONG pos = 0) : data_(std::move(data)), pos_(pos) {}

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(data_->mutex);
    const auto& b = data_->bytes;
    ULONG n = 0;
    // The comparison comes first because the unsigned subtraction would wrap for a position past
    // the end. With 10 bytes, position 7 and cb 8, n is 3.
    if (pos_ < b.size()) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, b.size() - pos_));
    if (n) std::memcpy(pv, b.data() + pos_, n);
    pos_ += n;
    if (pcbRead) *pcbRead = n;
    return n < cb ? S_FALSE : S_OK;  // a read that reaches past the end answers S_FALSE
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(data_->mutex);
    auto& b = data_->bytes;
    try {
      // Writing past the end fills the gap with zeros: 4 bytes, position 6 and cb 3 give 9 bytes,
      // with bytes 4 and 5 zero. The block grows before the copy, so a failed allocation leaves
      // data and position unchanged.
      if (pos_ + cb > b.size()) b.resize(pos_ + cb);
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    if (cb) std::memcpy(b.data() + pos_, pv, cb);
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(data_->mutex);
    ULONGLONG pos;
    HRESULT hr = NewPosition(move, origin, pos_, data_->bytes.size(), &pos);
    if (FAILED(hr)) return hr;
    pos_ = pos;
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    std::lock_guard lock(data_->mutex);
    try {
      // Growth adds zero bytes. Positions stay where they are, even when the block shrinks below
      // them; such a stream then reads nothing until it seeks back or the block grows.
      data_->bytes.resize(static_cast<size_t>(size.QuadPart));
    } catch (const std::exception&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  STDMETHODIMP Stat(STATSTG* st, DWORD) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::memset(st, 0, sizeof *st);
    std::lock_guard lock(data_->mutex);
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = data_->bytes.size();
    st->grfMode = STGM_READWRITE;
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    // The lock keeps pos_ steady while it is copied; the clone starts at that position and shares
    // the bytes.
    std::lock_guard lock(data_->mutex);
    *ppstm = new (std::nothrow) MemoryStream(data_, pos_);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<MemoryData> data_;
  ULONGLONG pos_;
};

// Owns the descriptor and keeps its own position for pread and pwrite, so the descriptor's kernel
// offset plays no part. mutex_ makes each transfer and its position update one step for other
// threads.
class FileStream final : public StreamBase {
 public:
  FileStream(int fd, DWORD mode, std::u16string name) : fd_(fd), mode_(mode), name_(std::move(name)) {}

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // The low two bits of the mode hold the access kind, which SHCreateStreamOnFileEx has already
    // limited to read, write or both.
    if ((mode_ & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
    std::lock_guard lock(mutex_);
    ULONG done = 0;
    // pread may deliver less than asked, so the loop goes on until cb bytes or the end of the
    // file. A call interrupted by a signal is simply repeated.
    while (done < cb) {
      ssize_t n = pread(fd_, static_cast<char*>(pv) + done, cb - done, static_cast<off_t>(pos_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return STG_E_READFAULT;
      if (n == 0) break;
      done += static_cast<ULONG>(n);
      pos_ += static_cast<ULONGLONG>(n);
    }
    if (pcbRead) *pcbRead = done;
    return S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    std::lock_guard lock(mutex_);
    ULONG done = 0;
    while (done < cb) {
      ssize_t n = pwrite(fd_, static_cast<const char*>(pv) + done, cb - done, static_cast<off_t>(pos_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      done += static_cast<ULONG>(n);
      pos_ += static_cast<ULONGLONG>(n);
    }
    if (pcbWritten) *pcbWritten = done;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard lock(mutex_);
    struct stat st;
    // The size is asked for on each seek, so STREAM_SEEK_END follows changes made by others to the
    // file.
    if (fstat(fd_, &st) != 0) return STG_E_INVALIDFUNCTION;
    ULONGLONG pos;
    HRESULT hr = NewPosition(move, origin, pos_, static_cast<ULONGLONG>(st.st_size), &pos);
    if (FAILED(hr)) return hr;
    pos_ = pos;
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if ((mode_ & 3) == STGM_READ) return STG_E_ACCESSDENIED;
    std::lock_guard lock(mutex_);
    return ftruncate(fd_, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
  }
  // fsync gives EINVAL for files that do not support synchronisation; that counts as success.
  STDMETHODIMP Commit(DWORD) override { return fsync(fd_) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT; }
  STDMETHODIMP Stat(STATSTG* out, DWORD flags) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::memset(out, 0, sizeof *out);
    struct stat st;
    if (fstat(fd_, &st) != 0) return STG_E_ACCESSDENIED;
    out->type = STGTY_STREAM;
    out->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    out->mtime = ToFileTime(st.st_mtim);
    out->ctime = ToFileTime(st.st_ctim);
    out->atime = ToFileTime(st.st_atim);
    out->grfMode = mode_;
    if (!(flags & STATFLAG_NONAME)) {
      // The caller frees this copy with CoTaskMemFree. The extra element holds the terminating
      // zero, so a five-letter name takes 12 bytes.
      auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc((name_.size() + 1) * sizeof(OLECHAR)));
      if (!name) return E_OUTOFMEMORY;
      std::memcpy(name, name_.c_str(), (name_.size() + 1) * sizeof(OLECHAR));
      out->pwcsName = name;
    }
    return S_OK;
  }
  STDMETHODIMP Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Runs from Release through the virtual base destructor and closes the descriptor taken over by
  // the constructor.
  ~FileStream() override { close(fd_); }

  std::mutex mutex_;
  int fd_;
  DWORD mode_;
  std::u16string name_;  // the file name without its folder, for Stat
  ULONGLONG pos_ = 0;
};

// Callers must pass errno before another call can change it. EISDIR maps to the same answer that
// SHCreateStreamOnFileEx gives for a folder opened for reading.
HRESULT FromErrno(int err) {
  switch (err) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EEXIST:
      return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

}  // namespace

IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
  try {
    auto data = std::make_shared<MemoryData>();
    // The initial bytes are copied, so the caller keeps its buffer. Without pInit the stream
    // starts empty, whatever cbInit says.
    if (pInit) data->bytes.assign(pInit, pInit + cbInit);
    return new MemoryStream(std::move(data));
  } catch (const std::exception&) {
    return nullptr;
  }
}

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD, BOOL fCreate, IStream* pstmTemplate,
                               IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (!pszFile || !*pszFile || pstmTemplate) return E_INVALIDARG;
  int flags = O_CLOEXEC;
  switch (grfMode & 3) {
    case STGM_READ: flags |= O_RDONLY; break;
    case STGM_WRITE: flags |= O_WRONLY; break;
    case STGM_READWRITE: flags |= O_RDWR; break;
    default: return E_INVALIDARG;
  }
  if (grfMode & STGM_CREATE) {
    if ((grfMode & 3) == STGM_READ) return E_INVALIDARG;  // creating needs write access
    // STGM_CREATE empties an existing file, while fCreate alone adds O_EXCL and so fails with
    // ERROR_FILE_EXISTS when the file is there. With neither, the file must already exist.
    flags |= O_CREAT | O_TRUNC;
  } else if (fCreate) {
    if ((grfMode & 3) == STGM_READ) return E_INVALIDARG;
    flags |= O_CREAT | O_EXCL;
  }
  try {
    const std::u16string path(pszFile);
    const std::string native = qx_rt::ToUtf8(path);
    int fd = open(native.c_str(), flags, 0666);
    if (fd < 0) return FromErrno(errno);
    struct stat st;
    // Opening a folder for reading succeeds on Linux, so it has to be turned away here.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      return E_ACCESSDENIED;
    }
    const size_t slash = path.find_last_of(u'/');
    *ppstm = new (std::nothrow) FileStream(fd, grfMode, slash == std::u16string::npos ? path : path.substr(slash + 1));
    // No stream took over the descriptor, so it is closed here.
    if (!*ppstm) {
      close(fd);
      return E_OUTOFMEMORY;
    }
    return S_OK;
  } catch (const std::exception&) {
    return E_OUTOFMEMORY;
  }
}
