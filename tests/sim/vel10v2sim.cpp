/*
 * Answers the host's driver calls as a state machine without a thread of its own. write() collects
 * bytes in input_, and process() takes whole commands and parameters from it as expect_ directs,
 * queueing the answers in output_. readAvailable() hands them out, within the limits a test has
 * set for short reads, stalls and unplugging. The selected medium and current directory persist
 * between commands and decide which image data is served.
 */
#include "sim/vel10v2sim.h"

#include <algorithm>

Vel10v2Sim::Vel10v2Sim() = default;

// Replacing the image destroys the earlier Volume, so pointers taken from internal() before are no
// longer valid.
void Vel10v2Sim::setInternalImage(const QString &path) {
  internal_ = path.isEmpty() ? nullptr : std::make_unique<fatimage::Volume>(path);
}

void Vel10v2Sim::setCardImage(const QString &path) {
  card_ = path.isEmpty() ? nullptr : std::make_unique<fatimage::Volume>(path);
}

// An open handle is marked gone, and its reads and writes fail with FtdiIoError until it is closed
// and opened again; plugging in does not revive it.
void Vel10v2Sim::unplug() {
  attached_ = false;
  if (open_)
    gone_ = true;
}

// The meter comes back with internal memory selected, at the root and with empty queues.
void Vel10v2Sim::plugIn() {
  attached_ = true;
  expect_ = Expect::Command;
  input_.clear();
  output_.clear();
  cardSelected_ = false;
  currentDir_ = 0;
}

QByteArray Vel10v2Sim::allFromPc() const {
  QByteArray all;
  for (const Segment &s : log_)
    if (s.fromPc)
      all += s.bytes;
  return all;
}

int Vel10v2Sim::listDevices(uint32_t &count) {
  ++listCalls_;
  count = attached_ ? deviceCount_ : 0;
  return count > 0 ? FtdiOk : FtdiDeviceNotFound;
}

int Vel10v2Sim::openByIndex(uint32_t index) {
  if (!attached_ || index >= deviceCount_)
    return FtdiDeviceNotFound;
  // Noted before the index is checked, so a test can see attempts to open other chips.
  opened_.push_back(index);
  if (index != 0)
    return FtdiDeviceNotOpened; // only the meter itself is simulated
  open_ = true;
  gone_ = false;
  // Half a command or unread replies from an earlier session are dropped; the selected medium and
  // directory stay.
  expect_ = Expect::Command;
  input_.clear();
  output_.clear();
  return FtdiOk;
}

void Vel10v2Sim::closeDevice() {
  open_ = false;
  gone_ = false;
}

int Vel10v2Sim::readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) {
  got = 0;
  if (!open_)
    return FtdiInvalidHandle;
  if (gone_)
    return FtdiIoError;
  if (maxPerRead_ > 0) {
    // The flag starts false, so the first read yields nothing, the second yields data, and so on.
    skipNextRead_ = !skipNextRead_;
    if (skipNextRead_)
      return FtdiOk;
  }
  uint32_t n = std::min<uint32_t>(max, uint32_t(output_.size()));
  if (maxPerRead_ > 0)
    n = std::min(n, maxPerRead_);
  // With 10 bytes left and replies of 8 and 5 bytes read in turn, the reads give 8, then 2, then
  // nothing, still with FtdiOk.
  if (stallAfter_ >= 0)
    n = std::min(n, uint32_t(stallAfter_));
  // The read that reaches the limit still succeeds with the bytes up to it: with 6 left and 10
  // queued it delivers 6, and the next read fails.
  if (unplugAfter_ >= 0 && n >= uint32_t(unplugAfter_)) {
    n = uint32_t(unplugAfter_);
    unplugAfter_ = -1;
    attached_ = false;
    gone_ = true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    buffer[i] = uint8_t(output_.front());
    output_.pop_front();
  }
  if (stallAfter_ >= 0)
    stallAfter_ -= int(n);
  else if (unplugAfter_ >= 0)
    unplugAfter_ -= int(n);
  got = n;
  return FtdiOk;
}

int Vel10v2Sim::write(const uint8_t *buffer, uint32_t count, uint32_t &written) {
  written = 0;
  if (!open_)
    return FtdiInvalidHandle;
  if (gone_)
    return FtdiIoError;
  const QByteArray bytes(reinterpret_cast<const char *>(buffer), int(count));
  logBytes(true, bytes);
  input_ += bytes;
  written = count;
  // Runs before write() returns, so the reply can be read at once.
  process();
  return FtdiOk;
}

void Vel10v2Sim::logBytes(bool fromPc, const QByteArray &bytes) {
  if (bytes.isEmpty())
    return;
  // Runs of bytes in one direction merge, so the log shows turns of the exchange, not single
  // calls.
  if (!log_.empty() && log_.back().fromPc == fromPc)
    log_.back().bytes += bytes;
  else
    log_.push_back({fromPc, bytes});
}

void Vel10v2Sim::reply(const QByteArray &bytes) {
  logBytes(false, bytes);
  output_.insert(output_.end(), bytes.begin(), bytes.end());
}

// Low byte first: 0xFF20 goes out as 20 FF.
void Vel10v2Sim::replyWord(uint16_t word) {
  reply(QByteArray{1, char(word & 0xFF)} + char(word >> 8));
}

void Vel10v2Sim::replyStatus(uint16_t word) {
  for (int i = 0; i < noiseWords_; ++i)
    replyWord(0xFF7E);
  replyWord(word);
}

// Loops until the next item is incomplete and leaves its bytes in input_. The host may therefore
// split a command over several writes or join it with its parameter in one.
void Vel10v2Sim::process() {
  for (;;) {
    switch (expect_) {
    case Expect::Command: {
      if (input_.size() < 2)
        return;
      const uint16_t word = uint16_t(uint8_t(input_[0]) | (uint8_t(input_[1]) << 8));
      input_.remove(0, 2);
      command(word);
      break;
    }
    case Expect::SectorNumber: {
      if (input_.size() < 4)
        return;
      uint32_t sector = 0;
      for (int i = 0; i < 4; ++i)
        sector |= uint32_t(uint8_t(input_[i])) << (8 * i);
      input_.remove(0, 4);
      expect_ = Expect::Command;
      fatimage::Volume *v = medium();
      // Without a medium the host still gets a full sector, all zeros.
      reply(v ? v->readSector(sector) : QByteArray(512, '\0'));
      break;
    }
    case Expect::DirectoryName: {
      if (input_.size() < 8)
        return;
      QByteArray name = input_.left(8);
      input_.remove(0, 8);
      expect_ = Expect::Command;
      // A leading slash returns to the root. An unknown name leaves the directory as it was, and
      // neither case sends a reply.
      if (name[0] == '/') {
        currentDir_ = 0;
      } else if (fatimage::Volume *v = medium()) {
        if (auto dir = v->findDirectory(currentDir_, name))
          currentDir_ = dir->firstCluster;
      }
      break;
    }
    case Expect::FileName: {
      if (input_.size() < 12)
        return;
      QByteArray name = input_.left(12);
      input_.remove(0, 12);
      expect_ = Expect::Command;
      // Goes out before the lookup; whether the file exists follows from sendFile().
      replyWord(0xFF21);
      sendFile(name);
      break;
    }
    }
  }
}

void Vel10v2Sim::command(uint16_t word) {
  switch (word) {
  case 0xFF04:
    reply(QByteArray(1, '\x01'));
    expect_ = Expect::SectorNumber;
    break;
  case 0xFF05: {
    VolumeInfo g = medium() ? medium()->geometry() : VolumeInfo{};
    QByteArray b(24, '\0');
    // Writes the low byte first at arbitrary offsets, since the fields are packed without
    // alignment.
    auto put = [&b](int at, uint32_t value, int width) {
      for (int i = 0; i < width; ++i)
        b[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    put(0, g.rootDirSector, 4);
    put(4, g.rootDirSectorCount, 4);
    put(8, g.fatType, 1);
    put(9, g.unused, 4);
    put(13, g.sectorsPerCluster, 1);
    // The field has two bytes. Cut off instead of capped, a limit of 70000 would arrive as 4464.
    put(14, std::min<uint32_t>(g.clusterLimit, 0xFFFF), 2);
    put(16, g.firstDataSector, 4);
    put(20, g.fatSector, 4);
    reply(b);
    break;
  }
  case 0xFF08:
    reply(QByteArray(1, '\x01'));
    expect_ = Expect::DirectoryName;
    break;
  case 0xFF0A:
    replyStatus(0xFF20);
    expect_ = Expect::FileName;
    break;
  case 0xFF0E:
    replyStatus(0xFF20);
    break;
  case 0xFF0F:
    cardSelected_ = false;
    // A cluster number means nothing on the other medium, so switching goes back to the root.
    currentDir_ = 0;
    break;
  case 0xFF10:
    cardSelected_ = true;
    currentDir_ = 0;
    break;
  case 0xFF11:
    replyStatus(0xFF20);
    replyWord(card_ ? 1 : 0);
    break;
  default:
    break; // the firmware ignores words it does not know
  }
}

// Sends 0xFF22 for a missing or refused file, else 0xFF23, a four-byte size and the chunks, each
// after its two-byte length. An empty file ends after the size.
void Vel10v2Sim::sendFile(const QByteArray &name12) {
  fatimage::Volume *v = medium();
  std::optional<fatimage::FoundEntry> file;
  if (v && std::find(refused_.begin(), refused_.end(), name12) == refused_.end())
    file = v->findFile(currentDir_, name12);
  for (int i = 0; i < noiseWords_; ++i)
    replyWord(0xFF7E);
  if (!file) {
    replyWord(0xFF22);
    return;
  }
  replyWord(0xFF23);
  const QByteArray data = v->readFile(*file);
  QByteArray size(4, '\0');
  for (int i = 0; i < 4; ++i)
    size[i] = char((uint32_t(data.size()) >> (8 * i)) & 0xFF);
  reply(size);
  int at = 0;
  size_t chunk = 0;
  while (at < data.size()) {
    // Lengths {100, 512} cut 700 bytes into 100, 512 and 88. The list must not be empty, and its
    // last length must not be 0, or the loop would not end.
    const uint16_t wanted = chunkLengths_[std::min(chunk, chunkLengths_.size() - 1)];
    ++chunk;
    const int length = std::min<int>(wanted, int(data.size()) - at);
    // A chunk longer than a sector is sent as announced, with whatever bytes follow.
    const uint16_t announced = wanted > 512 ? wanted : uint16_t(length);
    // With a length of 600, a 700-byte file goes out as two chunks of 600, the second holding 100
    // file bytes and 500 zeros.
    reply(QByteArray{1, char(announced & 0xFF)} + char(announced >> 8));
    reply(wanted > 512 ? data.mid(at, wanted).leftJustified(wanted, '\0') : data.mid(at, length));
    at += wanted > 512 ? wanted : length;
  }
}
