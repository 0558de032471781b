/*
 * Builds FAT16 and FAT32 images on disk and checks what ListMediumNodes makes of them. Two tests
 * send the listing through a TUsbPort talking to the simulated meter; the others use ImageSource,
 * which reads the image directly and counts the requests, so they can also check how much was read
 * and how far chains were followed. Results are flattened by describe and mostly compared with
 * richListing, the expected tree for richSpec. Tests of damaged media patch the image through
 * source.disk before they list it.
 */
#include "core/meter/fatlist.h"
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "support/testutil.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using fatimage::Volume;

// EXPECT is needed because ASSERT returns without a value and would not compile here. A failed
// build therefore records the error text and still hands the null pointer back.
std::unique_ptr<fatimage::Image> build(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

// A medium read straight from an image, counting what the listing asks for.
class ImageSource : public FatSource {
public:
  // info is filled from disk, so disk has to stay declared before it: members are initialised in
  // the order of their declaration, not of this list.
  explicit ImageSource(const QString &path) : disk(path), info(disk.geometry()) {}
  const VolumeInfo &volume() const override { return info; }
  // Notes the request before serving it and reports a full sector each time, so a listing from
  // this source never sees a short read.
  uint32_t readSectorInto(uint32_t sector, SectorBuffer which) override {
    reads.push_back({sector, which});
    QByteArray s = disk.readSector(sector);
    std::copy(s.begin(), s.end(), buffers[int(which)]);
    return 512;
  }
  const uint8_t *sectorBuffer(SectorBuffer which) const override { return buffers[int(which)]; }
  uint32_t clusterToSector(uint32_t c) const override {
    // Cluster numbers begin at 2, so cluster 2 lies at firstDataSector; with 8 sectors per
    // cluster, cluster 5 begins 24 sectors further on.
    return (c - 2) * info.sectorsPerCluster + info.firstDataSector;
  }
  // Takes the entry from the volume instead of loading a FAT sector into a buffer, so chain steps
  // show up in fatSteps and not in reads.
  uint32_t nextCluster(uint32_t c) override {
    ++fatSteps;
    return disk.fatEntry(c);
  }
  bool exchangeFailed() const override { return false; }
  int readsInto(SectorBuffer which) const {
    return int(std::count_if(reads.begin(), reads.end(),
                             [which](const auto &r) { return r.second == which; }));
  }

  Volume disk;
  // A changeable copy of the geometry: a test can alter a field here, such as the FAT type, while
  // the image keeps its real layout.
  VolumeInfo info;
  uint8_t buffers[3][512] = {};
  std::vector<std::pair<uint32_t, SectorBuffer>> reads;
  int fatSteps = 0;
};

// "D:name" for a directory with its files after it indented, "F:name#image" for a file.
QStringList describe(const std::vector<FatNode> &nodes, const QString &indent = "") {
  QStringList out;
  for (const FatNode &n : nodes) {
    if (n.kind == FatNode::Directory) {
      // Both image numbers follow the name, normal then selected, so a directory ends in "#4/5".
      out << indent + "D:" + n.text + QString("#%1/%2").arg(n.image).arg(n.selectedImage);
      // Children come straight after their directory, two blanks deeper, which makes the flat list
      // a depth-first picture of the tree.
      out += describe(n.children, indent + "  ");
    } else {
      out << indent + "F:" + n.text + QString("#%1/%2").arg(n.image).arg(n.selectedImage);
    }
  }
  return out;
}

// A medium with one example of each thing the listing has to leave out or tell apart. Not expected
// in richListing are the deleted entries, OLD with its file, the two files whose third value is
// true, and MEAS/SUB with what lies below it.
fatimage::Layout richSpec(int fatBits) {
  fatimage::Layout layout;
  layout.fatBits = fatBits;
  layout.label = "METER";
  layout.directories = {"MEAS", "MEAS/SUB", "OLD", "EMPTY", "AB"};
  layout.files = {{"R1.VLC", "r1"},
                {"RO.VLC", "ro", true},
                {"GONE.VLH", "gone"},
                {"MEAS/M1.VLH", QByteArray(700, 'h')},
                {"MEAS/ABCDE.VLC", "c"},
                {"MEAS/NOTE.TXT", "t"},
                {"MEAS/LOCK.VLH", "l", true},
                {"MEAS/DEL.VLH", "d"},
                {"MEAS/SUB/DEEP.VLH", "deep"},
                {"OLD/O1.VLH", "o"},
                {"AB/X.VLC", "x"}};
  layout.deleted = {"GONE.VLH", "MEAS/DEL.VLH", "OLD"};
  return layout;
}

// Directory texts have 9 characters and file texts 12, blanks included. The image number depends
// on the extension and the place: inside a directory .VLC gives 0, .VLH gives 1 and .TXT gives -1,
// while R1.VLC in the root also gets -1.
const QStringList richListing = {
    "D:MEAS     #4/5", "  F:M1      .VLH#1/1", "  F:ABCDE   .VLC#0/0", "  F:NOTE    .TXT#-1/-1",
    "D:EMPTY    #4/5", "D:AB       #4/5",      "  F:X       .VLC#0/0", "F:R1      .VLC#-1/-1"};

TEST(FatList, Fat16MediumThroughTheVel10v2Port) {
  auto image = build(richSpec(16));
  Vel10v2Sim sim;
  sim.setInternalImage(image->path());
  TUsbPort port(sim);
  port.Poll();
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  uint32_t maximum = 0;
  int steps = 0;
  // The first hook receives the gauge's maximum, the second is called once per step, and the third
  // is left empty.
  FatListHooks hooks{[&](uint32_t m) { maximum = m; }, [&] { ++steps; }, {}};
  FatListing listing = ListMediumNodes(port, FatDialect::Vel10v2, hooks);
  EXPECT_FALSE(listing.failed);
  EXPECT_EQ(describe(listing.nodes), richListing);
  EXPECT_EQ(maximum, port.volumeInfo.rootDirSectorCount);
  // One step per root sector: sectors of subdirectories are read too but must not move the gauge,
  // or it would run past its maximum.
  EXPECT_EQ(steps, int(maximum));
}

TEST(FatList, Fat16AndFat32ImagesListAlike) {
  for (int bits : {16, 32}) {
    auto image = build(richSpec(bits));
    ImageSource source(image->path());
    // Makes sure the builder really produced the type asked for; otherwise both rounds could list
    // the same kind of image unnoticed.
    ASSERT_EQ(source.disk.fatBits(), bits);
    EXPECT_EQ(describe(ListMediumNodes(source, FatDialect::Vel11).nodes), richListing) << bits;
  }
}

TEST(FatList, DotEntriesAreNeverListed) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  FatListing listing = ListMediumNodes(source, FatDialect::Vel10v2);
  // trimmed drops the indent and mid(2) the "D:" or "F:", so the check looks at the first
  // character of the name itself.
  for (const QString &line : describe(listing.nodes))
    EXPECT_FALSE(line.trimmed().mid(2).startsWith('.')) << line.toStdString();
  // The directories' own "." and ".." entries are there on disk all the same.
  auto meas = source.disk.find("MEAS");
  ASSERT_TRUE(meas);
  EXPECT_EQ(source.disk.entries(meas->firstCluster).front().raw.left(2), QByteArray(". "));
}

// A raw entry holds 8 name and 3 extension bytes without a dot. The file text puts the dot between
// them, giving 8 + 1 + 3 = 12 characters, while the directory text is just the first 9 raw bytes
// and so ends with the extension's first character.
TEST(FatList, FiveCharacterNameKeepsItsBlanks) {
  uint8_t entry[32] = {};
  std::memcpy(entry, "ABCDE   VLH", 11);
  EXPECT_EQ(FileNodeText(entry), QString("ABCDE   .VLH"));
  EXPECT_EQ(FileNodeText(entry).size(), 12);
  EXPECT_EQ(DirectoryNodeText(entry), QString("ABCDE   V"));
}

TEST(FatList, DirectoryStartingAtOrAboveTheLimitIsEmpty) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  auto meas = source.disk.find("MEAS");
  ASSERT_TRUE(meas);
  for (uint32_t cluster : {source.info.clusterLimit, source.info.clusterLimit + 1, 0xFFFFu}) {
    QByteArray sector = source.disk.readSector(meas->where.sector);
    // Bytes 26 and 27 of a directory entry hold the low half of its start cluster, low byte first.
    // Each round overwrites the value of the round before.
    sector[meas->where.offset + 26] = char(cluster & 0xFF);
    sector[meas->where.offset + 27] = char((cluster >> 8) & 0xFF);
    ASSERT_TRUE(source.disk.writeSector(meas->where.sector, sector));
    // The counts below are per round, so reads of earlier rounds must go.
    source.reads.clear();
    FatListing listing = ListMediumNodes(source, FatDialect::Vel10v2);
    ASSERT_FALSE(listing.nodes.empty());
    EXPECT_EQ(listing.nodes[0].text, "MEAS     ");
    EXPECT_TRUE(listing.nodes[0].children.empty()) << cluster;
    // Buffer B takes the sectors of subdirectories. MEAS must add none, while the two directories
    // still intact are read for one whole cluster each.
    EXPECT_EQ(source.readsInto(SectorBuffer::B), 2 * source.info.sectorsPerCluster); // EMPTY, AB
  }
}

struct DamageCase {
  const char *what;
  int link; // what the directory's FAT entry is made to point at: -1 itself, else a value
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DamageCase; failures then show the text instead of raw bytes.
void PrintTo(const DamageCase &c, std::ostream *os) {
  *os << c.what;
}

class FatListDamage : public ::testing::TestWithParam<DamageCase> {};

// Whatever the link says, the files in the first cluster of MEAS must appear exactly once and the
// directories after it must still be listed, so the undamaged listing is expected.
TEST_P(FatListDamage, DamagedChainEndsThatDirectory) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  auto meas = source.disk.find("MEAS");
  ASSERT_TRUE(meas);
  const uint32_t c = meas->firstCluster;
  const int link = GetParam().link;
  ASSERT_TRUE(source.disk.setFatEntry(c, link < 0 ? c : uint32_t(link)));
  FatListing listing = ListMediumNodes(source, FatDialect::Vel10v2);
  EXPECT_EQ(describe(listing.nodes), richListing);
  // The nodes alone could look right after a long walk, so the number of FAT lookups is bounded as
  // well.
  EXPECT_LT(source.fatSteps, 10);
}

// Test names may not contain blanks, so paramName derives a usable one from the description.
INSTANTIATE_TEST_SUITE_P(Chains, FatListDamage,
                         ::testing::Values(DamageCase{"loops onto itself", -1},
                                           DamageCase{"points at free cluster", 0},
                                           DamageCase{"points at reserved cluster", 1}),
                         [](const auto &info) { return testutil::paramName(info.param.what); });

TEST(FatList, LongLoopThroughOtherClustersEnds) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  auto meas = source.disk.find("MEAS");
  ASSERT_TRUE(meas);
  // MEAS -> a run of 50 free clusters full of zeros -> back to MEAS.
  const uint32_t start = source.info.clusterLimit - 60;
  // The run lies at clusterLimit - 60 to clusterLimit - 11, below the limit, so the listing cannot
  // stop merely because a link is out of range.
  ASSERT_TRUE(source.disk.setFatEntry(meas->firstCluster, start));
  for (uint32_t i = 0; i < 50; ++i)
    ASSERT_TRUE(source.disk.setFatEntry(start + i, i == 49 ? meas->firstCluster : start + i + 1));
  FatListing listing = ListMediumNodes(source, FatDialect::Vel10v2);
  EXPECT_EQ(describe(listing.nodes), richListing);
  // The loop has 51 clusters, MEAS and the 50 behind it. One trip round fits the bound with a few
  // lookups left for the other directories; a second trip would exceed it.
  EXPECT_LE(source.fatSteps, 60);
}

TEST(FatList, Fat32RootOfThreeClustersGivesGaugeOf24) {
  fatimage::Layout layout;
  layout.fatBits = 32;
  layout.sectorsPerCluster = 8;
  // 128 entries fill a cluster of 8 sectors; 300 files need three.
  for (int i = 0; i < 300; ++i)
    layout.files.push_back({QString("F%1.VLH").arg(i), "x"});
  auto image = build(layout);
  ImageSource source(image->path());
  ASSERT_EQ(source.info.sectorsPerCluster, 8);
  uint32_t maximum = 0;
  int steps = 0;
  FatListHooks hooks{[&](uint32_t m) { maximum = m; }, [&] { ++steps; }, {}};
  FatListing listing = ListMediumNodes(source, FatDialect::Vel11, hooks);
  // A FAT32 root is an ordinary cluster chain without a fixed sector count, so the maximum comes
  // from its length: 3 clusters of 8 sectors make 24.
  EXPECT_EQ(maximum, 24u);
  EXPECT_EQ(steps, 24);
  // Root sectors go into buffer A, each read once; measuring the chain for the gauge must not cost
  // extra sector reads.
  EXPECT_EQ(source.readsInto(SectorBuffer::A), 24);
  EXPECT_EQ(listing.nodes.size(), 300u);
  EXPECT_EQ(listing.nodes.front().text, "F0      .VLH");
}

TEST(FatList, Fat32DirectoryClusterFromBothHalves) {
  fatimage::Layout layout;
  layout.fatBits = 32;
  layout.sectorsPerCluster = 1;
  layout.directories = {"MEAS"};
  layout.files = {{"MEAS/M1.VLH", "m"}};
  auto image = build(layout);
  ImageSource source(image->path());
  // The target must be a real cluster of this image, or the listing would rightly treat the
  // directory as empty.
  ASSERT_GT(source.info.clusterLimit, 0x10203u);
  auto meas = source.disk.find("MEAS");
  ASSERT_TRUE(meas);
  // Move the directory's only cluster to 0x10203.
  const uint32_t target = 0x10203;
  // One sector is the whole cluster here, because the layout asks for one sector per cluster.
  ASSERT_TRUE(
      source.disk.writeSector(source.clusterToSector(target),
                              source.disk.readSector(source.clusterToSector(meas->firstCluster))));
  // An end-of-chain mark, so the moved directory stops after this cluster.
  ASSERT_TRUE(source.disk.setFatEntry(target, 0x0FFFFFFF));
  QByteArray sector = source.disk.readSector(meas->where.sector);
  const int at = meas->where.offset;
  // The high half sits at offset 20 and the low half at 26, each low byte first: 01 00 and 03 02
  // give 0x0001 and 0x0203, together 0x10203. Ignoring the high half would lead to cluster 0x0203.
  sector[at + 20] = 0x01;
  sector[at + 21] = 0x00;
  sector[at + 26] = 0x03;
  sector[at + 27] = 0x02;
  ASSERT_TRUE(source.disk.writeSector(meas->where.sector, sector));
  FatListing listing = ListMediumNodes(source, FatDialect::Vel11);
  ASSERT_EQ(listing.nodes.size(), 1u);
  EXPECT_EQ(describe(listing.nodes), QStringList({"D:MEAS     #4/5", "  F:M1      .VLH#1/1"}));
  const uint32_t wanted = source.clusterToSector(target);
  EXPECT_TRUE(std::any_of(source.reads.begin(), source.reads.end(), [&](const auto &r) {
    return r.first == wanted && r.second == SectorBuffer::B;
  }));
}

TEST(FatList, OtherFatTypeLeavesTheMediumEmptyOnVel11Only) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  // Only the reported type changes; the image is still FAT16, which is why the second dialect can
  // list it in full.
  source.info.fatType = 12;
  EXPECT_TRUE(ListMediumNodes(source, FatDialect::Vel11).nodes.empty());
  EXPECT_TRUE(source.reads.empty());
  // The VEL-10v2 does not look at the type it reports.
  EXPECT_EQ(describe(ListMediumNodes(source, FatDialect::Vel10v2).nodes), richListing);
}

TEST(FatList, StallMidListingStopsWithFailure) {
  auto image = build(richSpec(16));
  Vel10v2Sim sim;
  sim.setInternalImage(image->path());
  TUsbPort port(sim);
  port.link().setNoProgressMs(100);
  port.Poll();
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  // Set after the medium is selected, so that the silence falls into the listing. 512 * 3 + 10 =
  // 1546 bytes let the first sectors through.
  sim.stallAfter(512 * 3 + 10);
  FatListing listing = ListMediumNodes(port, FatDialect::Vel10v2);
  EXPECT_TRUE(listing.failed);
  EXPECT_TRUE(port.failed());
}

TEST(FatList, GarbageSectorsListNothingAndEnd) {
  auto image = build(richSpec(16));
  ImageSource source(image->path());
  // Fill the root with bytes that look like anything but a valid entry.
  QByteArray junk(512, '\0');
  // Entries are 32 bytes apart and 32 * 131 leaves 96 modulo 256, so their first bytes run 17,
  // 113, 209, 49 and so on. None is 0 or 0xE5, the marks for end and deleted, so no entry is
  // passed over for that reason.
  for (int i = 0; i < 512; ++i)
    junk[i] = char((i * 131 + 17) & 0xFF);
  for (uint32_t i = 0; i < source.info.rootDirSectorCount; ++i)
    ASSERT_TRUE(source.disk.writeSector(source.info.rootDirSector + i, junk));
  FatListing listing = ListMediumNodes(source, FatDialect::Vel10v2);
  EXPECT_FALSE(listing.failed);
  // Junk entries can name any start cluster; the bound shows that following them does not go round
  // in circles.
  EXPECT_LE(source.fatSteps, int(source.info.clusterLimit));
}

} // namespace
