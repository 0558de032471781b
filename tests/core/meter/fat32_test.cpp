// Listings of VEL-11 media through the libusb port, from images made by the real tools.

#include "core/meter/fatlist.h"
#include "core/meter/usb11port.h"
#include "sim/fatimage.h"
#include "sim/vel11sim.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace {

// The factor 13 is odd, so the bytes repeat only every 256 places, and different seeds give the
// files different data.
QByteArray content(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 13 + seed) & 0xFF);
  return b;
}

QString node(const QString &name) {
  return QString::fromLatin1(fatimage::NodeName(name));
}
// Directory names are padded to nine characters, one more than the name part of a file, and have
// no dot.
QString dirNode(const QString &name) {
  return name.leftJustified(9, u' ');
}

// The card of a meter that has been in use: measurements in a directory, recordings, a
// deleted file and directory, a read-only file, and files in the root.
fatimage::Layout usedCard(int fatBits) {
  fatimage::Layout layout;
  layout.fatBits = fatBits;
  layout.label = "VELCARD";
  layout.directories = {"MEAS", "WAV_DATA", "OLD", "MEAS/SUB"};
  layout.files = {{"MEAS/M1.VLH", content(700, 1)},
                {"MEAS/M1.VLC", content(300, 2)},
                {"MEAS/NOTE.TXT", content(20, 3)},
                {"MEAS/GONE.VLH", content(50, 4)},
                {"MEAS/LOCKED.VLH", content(40, 5), true},
                {"MEAS/SUB/DEEP.VLH", content(10, 6)},
                {"WAV_DATA/M1.SRT", content(64, 7)},
                {"WAV_DATA/M1.WAV", content(2000, 8)},
                {"OLD/X.VLH", content(10, 9)},
                {"R1.VLH", content(100, 10)},
                {"R2.TXT", content(5, 11)}};
  // Both names also appear in the lists above, so they exist on the medium before they are
  // removed.
  layout.deleted = {"MEAS/GONE.VLH", "OLD"};
  return layout;
}

// Collects what the listing reports through its hooks. The steps and events add up over repeated
// listings in one test, while maximum keeps the last value set.
struct Recorded {
  uint32_t maximum = 0;
  int steps = 0;
  int events = 0;
};

// Tests call attach, then connect, then list. Damage to the image goes between attach and connect,
// so the port meets it from its first read.
class Fat32ListTest : public ::testing::Test {
protected:
  // A failed ASSERT leaves only this function and not the calling test, which then goes on with an
  // incomplete setup.
  void attach(const fatimage::Layout &layout, Vel11Sim::MediumIndex where = Vel11Sim::Card) {
    QString error;
    image = fatimage::Image::Build(layout, &error);
    ASSERT_TRUE(image) << error.toStdString();
    ASSERT_TRUE(sim.loadMedium(where, image->path().toStdString()));
  }
  void connect() {
    port = std::make_unique<TUsb11Port>(sim.link());
    port->setNoProgressMs(300);
    // Both sides get the same short limit, so a stalled exchange costs a test a fraction of a
    // second.
    sim.setMaxStallWaitMs(300);
    port->Poll();
    ASSERT_EQ(port->connectionState(), 2);
  }
  FatListing list(MeterMedium medium) {
    EXPECT_TRUE(port->SelectMedium(medium));
    // Clearing comes after the medium is selected, so sectorsRead reports only what the listing
    // itself read.
    sim.clearTranscript();
    FatListHooks hooks;
    hooks.setGaugeMaximum = [this](uint32_t m) { recorded.maximum = m; };
    hooks.advanceGauge = [this] { ++recorded.steps; };
    hooks.processEvents = [this] { ++recorded.events; };
    return ListMediumNodes(*port, FatDialect::Vel11, hooks);
  }
  // Sectors read by 0x0004 exchanges since the last clearing of the transcript.
  std::vector<uint32_t> sectorsRead() const {
    std::vector<uint32_t> s;
    const auto &t = sim.transcript();
    // A read is recognised by its command 04 00 and the four-byte packet sent three entries later,
    // which holds the sector number. Writing the bound as i + 3 < size also works for a transcript
    // shorter than four entries, where size - 3 would wrap around.
    for (size_t i = 0; i + 3 < t.size(); ++i)
      if (t[i].out && t[i].bytes == std::vector<uint8_t>{0x04, 0x00} && t[i + 3].out &&
          t[i + 3].bytes.size() == 4) {
        const auto &b = t[i + 3].bytes;
        // The number is sent lowest byte first: 01 02 00 00 is sector 0x201, or 513.
        s.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                    uint32_t(b[3]) << 24);
      }
    return s;
  }

  std::unique_ptr<fatimage::Image> image;
  Vel11Sim sim;
  // Declared after sim and therefore destroyed before it, because the port works on the link that
  // sim owns.
  std::unique_ptr<TUsb11Port> port;
  Recorded recorded;
};

// Searches one level only and compares the padded text. The pointer leads into the vector passed
// in, so the listing must outlive it, and nullptr means there is no such entry.
const FatNode *child(const std::vector<FatNode> &nodes, const QString &text) {
  for (const FatNode &n : nodes)
    if (n.text == text)
      return &n;
  return nullptr;
}

// Keeps the order of the nodes, so comparisons with it also check that entries appear in directory
// order.
std::vector<QString> texts(const std::vector<FatNode> &nodes) {
  std::vector<QString> t;
  for (const FatNode &n : nodes)
    t.push_back(n.text);
  return t;
}

class UsedCardListing : public Fat32ListTest, public ::testing::WithParamInterface<int> {};

TEST_P(UsedCardListing, ShowsOneDirectoryLevelWithTheEntryRules) {
  // The same card is built as FAT16 and as FAT32, and every expectation below holds for both.
  attach(usedCard(GetParam()));
  connect();
  const FatListing listing = list(MeterMedium::Card);
  ASSERT_FALSE(listing.failed);

  // The volume label, the deleted directory and the long-name entries stay out.
  EXPECT_EQ(texts(listing.nodes), (std::vector<QString>{dirNode("MEAS"), dirNode("WAV_DATA"),
                                                        node("R1.VLH"), node("R2.TXT")}));
  // Written out in full because the expectations above use the same padding helpers and would not
  // notice a mistake in them.
  EXPECT_EQ(node("R1.VLH"), QStringLiteral("R1      .VLH"));
  EXPECT_EQ(dirNode("MEAS"), QStringLiteral("MEAS     "));

  const FatNode *meas = child(listing.nodes, dirNode("MEAS"));
  ASSERT_TRUE(meas);
  EXPECT_EQ(meas->kind, FatNode::Directory);
  EXPECT_EQ(meas->image, FatImageDirectory);
  EXPECT_EQ(meas->selectedImage, FatImageDirectoryOpen);
  // ".", "..", the deleted file, the read-only file and the subdirectory are not listed.
  EXPECT_EQ(texts(meas->children),
            (std::vector<QString>{node("M1.VLH"), node("M1.VLC"), node("NOTE.TXT")}));
  // Inside a directory the extension picks the image: VLH for a history, VLC for a summary, and
  // none for TXT. A file shows the same image when selected, unlike a directory.
  EXPECT_EQ(meas->children[0].image, FatImageHistory);
  EXPECT_EQ(meas->children[0].selectedImage, FatImageHistory);
  EXPECT_EQ(meas->children[1].image, FatImageSummary);
  EXPECT_EQ(meas->children[2].image, FatImageNone);

  const FatNode *wav = child(listing.nodes, dirNode("WAV_DATA"));
  ASSERT_TRUE(wav);
  EXPECT_EQ(texts(wav->children), (std::vector<QString>{node("M1.SRT"), node("M1.WAV")}));

  // Root files carry no image of their own.
  EXPECT_EQ(child(listing.nodes, node("R1.VLH"))->image, FatImageNone);
  // The UI gets its turn between directory entries.
  EXPECT_GT(recorded.events, 0);
}

INSTANTIATE_TEST_SUITE_P(FatTypes, UsedCardListing, ::testing::Values(16, 32),
                         [](const auto &info) { return "Fat" + std::to_string(info.param); });

TEST_F(Fat32ListTest, RootOfThreeClustersSizesTheGaugeAtTwentyFour) {
  fatimage::Layout layout;
  layout.fatBits = 32;
  layout.sectorsPerCluster = 8;
  // 300 entries need three clusters of 128 entries.
  for (int i = 0; i < 300; ++i)
    layout.files.push_back({QString("F%1.VLH").arg(i, 3, 10, QChar('0')), QByteArray()});
  attach(layout);
  connect();
  // The volume data belongs to the selected medium, so the selection has to come before
  // volumeInfo.
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Card));
  const VolumeInfo v = port->volumeInfo();
  fatimage::Volume volume(image->path());
  // The chain is followed in the image itself, independently of the port, to get the expected
  // clusters.
  const uint32_t second = volume.fatEntry(v.rootCluster);
  const uint32_t third = volume.fatEntry(second);
  ASSERT_LT(third, v.clusterLimit);
  // Together with the check above, this proves that the root has exactly three clusters: the third
  // is a valid number and its own entry ends the chain.
  ASSERT_GE(volume.fatEntry(third), v.clusterLimit);

  const FatListing listing = list(MeterMedium::Card);
  ASSERT_FALSE(listing.failed);
  // Three clusters of 8 sectors give 24. The gauge counts whole clusters although the last one is
  // only partly filled, and the steps must reach the maximum exactly.
  EXPECT_EQ(recorded.maximum, 24u);
  EXPECT_EQ(recorded.steps, 24);
  EXPECT_EQ(listing.nodes.size(), 300u);
  EXPECT_EQ(listing.nodes.front().text, QStringLiteral("F000    .VLH"));
  EXPECT_EQ(listing.nodes.back().text, QStringLiteral("F299    .VLH"));

  // The 24 root sectors, cluster after cluster, each read once.
  std::vector<uint32_t> rootSectors;
  // Built from the chain and not from consecutive numbers, since the clusters of a directory need
  // not be neighbours.
  for (uint32_t c : {v.rootCluster, second, third})
    for (uint32_t k = 0; k < 8; ++k)
      rootSectors.push_back(port->ClusterToSector(c) + k);
  // Reads below the first data sector, such as those of the FAT, are left out, which leaves the
  // directory sectors in the order they were read.
  std::vector<uint32_t> dataReads;
  for (uint32_t s : sectorsRead())
    if (s >= v.firstDataSector)
      dataReads.push_back(s);
  EXPECT_EQ(dataReads, rootSectors);
}

TEST_F(Fat32ListTest, DirectoryClusterIsAssembledFromBothHalves) {
  fatimage::Layout layout = usedCard(32);
  layout.sizeKiB = 300000; // room for cluster 0x10203
  attach(layout);
  connect();
  fatimage::Volume volume(image->path());
  const VolumeInfo g = volume.geometry();
  // The target needs more than 16 bits, so a reader that ignored the upper half would go to
  // cluster 0x0203 instead.
  ASSERT_GT(g.clusterLimit, 0x10203u);
  auto meas = volume.find("MEAS");
  ASSERT_TRUE(meas);
  // Move the directory's single cluster to 0x10203 and point its entry there.
  const uint32_t target = 0x10203;
  // Cluster numbers start at 2, hence the subtraction. The old cluster is left unchanged, so both
  // places hold the same directory afterwards.
  for (uint32_t k = 0; k < g.sectorsPerCluster; ++k)
    ASSERT_TRUE(volume.writeSector(
        g.firstDataSector + (target - 2) * g.sectorsPerCluster + k,
        volume.readSector(g.firstDataSector + (meas->firstCluster - 2) * g.sectorsPerCluster + k)));
  // Marks the target as the last cluster of its chain, so the directory still has a single one.
  ASSERT_TRUE(volume.setFatEntry(target, 0x0FFFFFFF));
  QByteArray rootSector = volume.readSector(meas->where.sector);
  // A directory entry keeps the upper half of the cluster at offset 20 and the lower half at 26,
  // each lowest byte first: 01 00 and 03 02 make 0x00010203.
  rootSector[meas->where.offset + 20] = 0x01;
  rootSector[meas->where.offset + 21] = 0x00;
  rootSector[meas->where.offset + 26] = 0x03;
  rootSector[meas->where.offset + 27] = 0x02;
  ASSERT_TRUE(volume.writeSector(meas->where.sector, rootSector));

  const FatListing listing = list(MeterMedium::Card);
  const FatNode *dir = child(listing.nodes, dirNode("MEAS"));
  ASSERT_TRUE(dir);
  EXPECT_EQ(texts(dir->children),
            (std::vector<QString>{node("M1.VLH"), node("M1.VLC"), node("NOTE.TXT")}));
  // The old cluster still holds the same files, so the names alone do not show which cluster was
  // used. The reads do: the target's first sector must be among them, and so must FAT sector 66051
  // / 128 = 516, counted from the start of the FAT.
  const uint32_t first = port->ClusterToSector(target);
  const auto reads = sectorsRead();
  EXPECT_NE(std::find(reads.begin(), reads.end(), first), reads.end());
  // Its FAT step reads the FAT sector of 0x10203.
  EXPECT_NE(std::find(reads.begin(), reads.end(), g.fatSector + target / 128), reads.end());
}

// The damage runs on the finished image. It breaks only the MEAS directory, so everything else on
// the card must still be listed.
struct DamageCase {
  const char *what;
  int fatBits;
  // Patches the image: the MEAS entry or the FAT.
  std::function<void(fatimage::Volume &, const fatimage::FoundEntry &meas)> damage;
  size_t measFiles; // files still listed in MEAS
};

void PrintTo(const DamageCase &c, std::ostream *os) {
  *os << c.what;
}

class DamagedDirectory : public Fat32ListTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedDirectory, EndsTheListingOfThatDirectory) {
  attach(usedCard(GetParam().fatBits));
  {
    // The volume lives only in this block, so the patch is finished and closed before the port
    // connects.
    fatimage::Volume volume(image->path());
    auto meas = volume.find("MEAS");
    ASSERT_TRUE(meas);
    GetParam().damage(volume, *meas);
  }
  connect();
  const auto start = std::chrono::steady_clock::now();
  const FatListing listing = list(MeterMedium::Card);
  // A chain followed round and round would exceed this limit even if the listing ended at some
  // point.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Damaged data ends one directory and is not a failure of the listing; that flag is set when the
  // meter stops answering, as the last test shows.
  EXPECT_FALSE(listing.failed);
  const FatNode *dir = child(listing.nodes, dirNode("MEAS"));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->children.size(), GetParam().measFiles);
  // The rest of the medium is still listed.
  EXPECT_TRUE(child(listing.nodes, dirNode("WAV_DATA")));
  EXPECT_TRUE(child(listing.nodes, node("R2.TXT")));
}

// Writes the two halves of the number to their separate places: 0x0FFFFFF0 puts FF 0F at offset 20
// and F0 FF at 26. On FAT16 the limit fits in 16 bits, so the upper half becomes zero.
void setFirstCluster(fatimage::Volume &volume, const fatimage::FoundEntry &e, uint32_t cluster) {
  QByteArray s = volume.readSector(e.where.sector);
  s[e.where.offset + 20] = char(cluster >> 16);
  s[e.where.offset + 21] = char(cluster >> 24);
  s[e.where.offset + 26] = char(cluster);
  s[e.where.offset + 27] = char(cluster >> 8);
  volume.writeSector(e.where.sector, s);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedDirectory,
    ::testing::Values(DamageCase{"first cluster at the limit", 32,
                                 [](fatimage::Volume &v, const fatimage::FoundEntry &e) {
                                   // The limit is the smallest number that is no longer a cluster,
                                   // so this catches a comparison that is off by one.
                                   setFirstCluster(v, e, v.geometry().clusterLimit);
                                 },
                                 0},
                      DamageCase{"first cluster far above the limit", 32,
                                 [](fatimage::Volume &v, const fatimage::FoundEntry &e) {
                                   // This lies just below the FAT32 end marks, which begin at
                                   // 0x0FFFFFF8, so it has to be refused for exceeding the limit
                                   // and not as the end of a chain.
                                   setFirstCluster(v, e, 0x0FFFFFF0);
                                 },
                                 0},
                      DamageCase{"chain that loops onto itself", 32,
                                 [](fatimage::Volume &v, const fatimage::FoundEntry &e) {
                                   // The first pass finds the three files, and returning to the
                                   // same cluster must end the directory, not list them again.
                                   v.setFatEntry(e.firstCluster, e.firstCluster);
                                 },
                                 3},
                      DamageCase{"FAT16 chain that loops onto itself", 16,
                                 [](fatimage::Volume &v, const fatimage::FoundEntry &e) {
                                   // Repeats the loop with 16-bit FAT entries, which are read
                                   // differently from the 32-bit ones.
                                   v.setFatEntry(e.firstCluster, e.firstCluster);
                                 },
                                 3},
                      DamageCase{"FAT16 first cluster at the limit", 16,
                                 [](fatimage::Volume &v, const fatimage::FoundEntry &e) {
                                   setFirstCluster(v, e, v.geometry().clusterLimit);
                                 },
                                 0}),
    [](const auto &info) {
      std::string name = info.param.what;
      // Test names may hold only letters, digits and underscores. The cast is needed because
      // isalnum is undefined for negative char values.
      for (char &c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
          c = '_';
      return name;
    });

TEST_F(Fat32ListTest, RootChainThatLoopsEndsTheMedium) {
  attach(usedCard(32));
  {
    fatimage::Volume volume(image->path());
    const uint32_t root = volume.geometry().rootCluster;
    // The entry of the root cluster points to itself, so the cluster may be counted and listed
    // only once.
    ASSERT_TRUE(volume.setFatEntry(root, root));
  }
  connect();
  const FatListing listing = list(MeterMedium::Card);
  EXPECT_FALSE(listing.failed);
  // One cluster's worth of sectors shows that the loop was already noticed while the gauge was
  // being sized.
  EXPECT_EQ(recorded.maximum, port->volumeInfo().sectorsPerCluster);
  EXPECT_TRUE(child(listing.nodes, dirNode("MEAS")));
}

TEST_F(Fat32ListTest, UnknownFatTypeLeavesTheMediumEmpty) {
  attach(usedCard(32));
  // Only the type reported by the meter changes, while the image stays a valid FAT32 volume. It is
  // set before connect, so the port never sees the real type.
  sim.setReportedFatType(Vel11Sim::Card, 12);
  connect();
  const FatListing listing = list(MeterMedium::Card);
  EXPECT_TRUE(listing.nodes.empty());
  EXPECT_FALSE(listing.failed);
  // With a type it does not know, the listing stops before reading any sector and does not try to
  // work the type out from the medium.
  EXPECT_TRUE(sectorsRead().empty());
}

TEST_F(Fat32ListTest, MeterFallingSilentEndsTheListingAsFailed) {
  attach(usedCard(32));
  connect();
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Card));
  // Set after the medium is selected, so the selection cannot use up the 30 reads and the silence
  // falls within the listing. The list helper is avoided because it would select again.
  sim.stallAfterReads(30);
  const auto start = std::chrono::steady_clock::now();
  // Called without hooks, so the listing must also work when nobody takes the gauge and event
  // calls.
  const FatListing listing = ListMediumNodes(*port, FatDialect::Vel11);
  // With a 300 ms limit per wait, this leaves room for only a few. Waiting again for each
  // remaining sector would take longer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The listing and the port must both report the failure, so a caller can tell a partial list
  // from a complete one.
  EXPECT_TRUE(listing.failed);
  EXPECT_TRUE(port->failed());
}

} // namespace
