#pragma once
// The drop of a memory explorer's file node onto the project tree: the copy from meter
// memory with the wait dialog, its messages, the binary import and the saving of the project.

class QObject;
class TMainForm1;

// Acts when source is the tree of an open explorer (the VEL-10v2 one first); false when it
// is neither, so that the drop belongs to someone else.
bool MeterExplorerDrop(TMainForm1 &main, QObject *source);
