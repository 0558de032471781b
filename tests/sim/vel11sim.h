#pragma once
// A simulated VEL-11-family meter on its bulk interface. It speaks the meter's command set
// byte for byte and serves two media from FAT16 or FAT32 disk images. It stands behind the
// libusb link interface in-process, and behind a stand-in libusb library for the
// command-line tests. Depends on nothing but the C++ library and the libusb 0.1 types.

#include "core/meter/usblink.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class Vel11Sim {
public:
  enum MediumIndex { Internal = 0, Card = 1 };

  struct Transfer {
    bool out = true; // true: PC to meter
    int endpoint = 0;
    std::vector<uint8_t> bytes;
  };

  Vel11Sim();
  ~Vel11Sim();
  Vel11Sim(const Vel11Sim &) = delete;
  Vel11Sim &operator=(const Vel11Sim &) = delete;

  // Media, served from image files read as the meter asks (the images may be large and
  // sparse, and tests may patch them meanwhile). A card slot without an image reports no card.
  bool loadMedium(MediumIndex medium, const std::string &path);
  void removeCard();
  // Reports this FAT type in the geometry instead of the image's own (0 = the image's).
  void setReportedFatType(MediumIndex medium, int fatType);

  // Faults.
  void unplug();
  void plug();
  bool plugged() const { return plugged_; }
  // A stalled meter answers nothing: every read waits out its time-out.
  void setStalled(bool stalled) { stalled_ = stalled; }
  // After this many more answered reads the meter stalls (negative: never).
  void stallAfterReads(int reads) { stallAfter_ = reads; }
  // After this many more answered reads the meter is unplugged (negative: never).
  void unplugAfterReads(int reads) { unplugAfter_ = reads; }
  // The next n command replies come short, as a bus hiccup would leave them.
  void setShortReplies(int n) { shortReplies_ = n; }
  // The meter refuses to open this 12-byte file name.
  void refuseToOpen(const std::string &nodeText) { refused_.push_back(nodeText); }
  // The next read block claims this many valid bytes (0: the true count).
  void setClaimedBlockLength(uint32_t length) { claimedBlockLength_ = length; }
  void setRefuseConfiguration(bool refuse) { refuseConfiguration_ = refuse; }
  // A foreign device listed on the bus before the meter.
  void setDecoyDevice(bool present) { decoy_ = present; }
  // Longest real wait of a stalled read, whatever time-out the caller asks for.
  void setMaxStallWaitMs(int ms) { maxStallWaitMs_ = ms; }

  // What went over the wire, and which library calls were made.
  const std::vector<Transfer> &transcript() const { return transcript_; }
  const std::vector<std::string> &calls() const { return calls_; }
  void clearTranscript() {
    transcript_.clear();
    calls_.clear();
  }
  int openHandles() const { return openHandles_; }
  bool started() const { return started_; }
  int fileOpens() const { return fileOpens_; }

  // The library calls.
  void init();
  int findBusses();
  int findDevices();
  struct usb_bus *getBusses();
  usb_dev_handle *open(struct usb_device *device);
  int close(usb_dev_handle *handle);
  int setConfiguration(usb_dev_handle *handle, int configuration);
  int claimInterface(usb_dev_handle *handle, int interface);
  int releaseInterface(usb_dev_handle *handle, int interface);
  int resetEp(usb_dev_handle *handle, unsigned int endpoint);
  int clearHalt(usb_dev_handle *handle, unsigned int endpoint);
  int bulkWrite(usb_dev_handle *handle, int endpoint, const char *bytes, int size, int timeout);
  int bulkRead(usb_dev_handle *handle, int endpoint, char *bytes, int size, int timeout);

  // A link for the port that talks to this meter; the meter must outlive it.
  std::unique_ptr<UsbLink> link();

private:
  struct Volume {
    bool valid = false;
    bool fat32 = false;
    uint32_t sectorsPerCluster = 0;
    uint32_t fatSector = 0;
    uint32_t rootDirSector = 0;
    uint32_t rootDirSectorCount = 0;
    uint32_t firstDataSector = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
  };
  struct Entry {
    uint8_t raw[32];
  };

  Volume volumeOf(int medium) const;
  std::vector<uint8_t> sector(int medium, uint32_t number) const;
  bool read(int medium, uint64_t offset, uint8_t *bytes, size_t count) const;
  uint32_t fatEntry(int medium, const Volume &v, uint32_t cluster) const;
  std::vector<uint32_t> chain(int medium, const Volume &v, uint32_t first) const;
  // Entries of a directory: the root when cluster is 0.
  std::vector<Entry> directory(int medium, uint32_t cluster) const;
  std::vector<uint8_t> fileData(int medium, const Entry &entry) const;

  void command(uint16_t code);
  void parameter(const std::vector<uint8_t> &bytes);
  void reply(std::vector<uint8_t> bytes);
  std::vector<uint8_t> reply64() const { return std::vector<uint8_t>(64, 0); }
  void rebuildBus();
  bool live(usb_dev_handle *handle) const;

  int fds_[2] = {-1, -1};
  int reportedFatType_[2] = {0, 0};
  int pendingMedium_ = Internal;
  int medium_ = Internal;
  uint32_t currentDir_ = 0;
  std::vector<uint8_t> openFile_;
  bool fileIsOpen_ = false;
  size_t filePos_ = 0;

  uint16_t awaiting_ = 0; // command whose parameter block is expected
  bool zeroLengthSeen_ = false;
  std::deque<std::vector<uint8_t>> pending_;

  bool plugged_ = true;
  bool stalled_ = false;
  int stallAfter_ = -1;
  int unplugAfter_ = -1;
  int shortReplies_ = 0;
  std::vector<std::string> refused_;
  uint32_t claimedBlockLength_ = 0;
  bool refuseConfiguration_ = false;
  bool decoy_ = true;
  int maxStallWaitMs_ = 10000;
  bool started_ = false;
  int fileOpens_ = 0;
  int openHandles_ = 0;
  int generation_ = 1; // a fresh plug-in makes old handles dead
  int handleGeneration_ = 0;

  std::vector<Transfer> transcript_;
  std::vector<std::string> calls_;

  std::unique_ptr<struct usb_bus> bus_;
  std::unique_ptr<struct usb_device> decoyDevice_;
  std::unique_ptr<struct usb_device> meterDevice_;
  char handleToken_ = 0;
};
