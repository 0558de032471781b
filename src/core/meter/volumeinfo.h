#pragma once

#include <cstdint>

// Geometry of the meter medium selected last, as both USB ports report it.
// The FTDI meter sends a 16-bit cluster limit and no root cluster; the port
// widens it on reception so that the explorers share one set of rules.
struct VolumeInfo {
  uint32_t rootDirSectorCount = 0;
  uint32_t rootDirSector = 0;
  uint8_t sectorsPerCluster = 0;
  uint8_t fatType = 0;
  uint32_t unused = 0;
  uint32_t clusterLimit = 0;
  uint32_t firstDataSector = 0;
  uint32_t fatSector = 0;
  uint32_t rootCluster = 0;
};

// The three 512-byte sector buffers of a USB port: A for root directory sectors, names
// and file chunks, B for subdirectory sectors, C for the FAT sector of the latest step.
enum class SectorBuffer { A, B, C };

enum class MeterMedium { Internal, Card };
