// The console library's file-system calls: directory tables, file ids, handles and loads that
// read the disc's directory records and files straight into the console image.
#pragma once

#include "host/types.h"

// Error codes, as the console library gives them.
constexpr s32 GFS_ERR_READ = -1;      // a directory could not be read; a virtual file not made
constexpr s32 GFS_ERR_NODISC = -2;    // GFS_Init with no disc open
constexpr s32 GFS_ERR_NOVOL = -3;     // no primary volume descriptor, or an empty root
constexpr s32 GFS_ERR_TABLE = -4;     // GFS_Init given a bad directory table header
constexpr s32 GFS_ERR_OPENMAX = -5;   // GFS_Init open-file count outside 1..24
constexpr s32 GFS_ERR_NOTDIR = -6;    // GFS_LoadDir on a file or a virtual file
constexpr s32 GFS_ERR_NOTABLE = -7;   // GFS_LoadDir without a table; GFS_SetDir(0) with one
constexpr s32 GFS_ERR_NONAMED = -8;   // GFS_NameToId without a current named table
constexpr s32 GFS_ERR_NOTFOUND = -9;  // name not found
constexpr s32 GFS_ERR_FID = -10;      // bad file id; also made a virtual directory
constexpr s32 GFS_ERR_OFFSET = -15;   // sector offset beyond the file
constexpr s32 GFS_ERR_NOHANDLE = -19; // no free handle
constexpr s32 GFS_ERR_ALIGN = -21;    // GFS_Init work area not 4-byte aligned

// Console-memory records, big-endian. gfs_dir_table: a directory table's header.
constexpr u32 GFS_DIR_TABLE_SIZE = 12;
constexpr u32 GFS_DIR_TABLE_KIND = 0;     // u32: 1 named entries of 24 bytes, 0 entries of 12
constexpr u32 GFS_DIR_TABLE_CAPACITY = 4; // s32: number of entries
constexpr u32 GFS_DIR_TABLE_ENTRIES = 8;  // u32: console address of the entries
// gfs_dir_entry: one file or directory of a table.
constexpr u32 GFS_DIR_ENTRY_SIZE = 12;       // in a table of kind 0
constexpr u32 GFS_DIR_ENTRY_NAMED_SIZE = 24; // in a named table
constexpr u32 GFS_DIR_ENTRY_FAD = 0;         // u32: first sector, ISO logical block + 150
constexpr u32 GFS_DIR_ENTRY_BYTES = 4;       // u32: size in bytes
constexpr u32 GFS_DIR_ENTRY_UNIT = 8;        // byte: file unit size
constexpr u32 GFS_DIR_ENTRY_GAP = 9;         // byte: interleave gap size
constexpr u32 GFS_DIR_ENTRY_FILE_NO = 10;    // byte: file number
constexpr u32 GFS_DIR_ENTRY_ATTR = 11;       // byte: GFS_ATTR_* bits
constexpr u32 GFS_DIR_ENTRY_NAME = 12;       // named tables: 12 characters, NUL-padded
constexpr u32 GFS_DIR_NAME_CHARS = 12;
constexpr u8 GFS_ATTR_DIR = 0x80;  // a directory
constexpr u8 GFS_ATTR_LAST = 0x01; // the last entry filled
// gfs_handle: one of GFS_MAX_HANDLES slots of this many bytes in a block of the port heap.
constexpr u32 GFS_HANDLE_BYTES = 16;

// File ids from here on name recorded virtual files (16 of them).
constexpr s32 GFS_VIRTUAL_ID = 0x7F000000;
constexpr u32 GFS_MAX_HANDLES = 24;

// All addresses are console addresses; every write into the image is noted.
// Sets up the file system with open_max handles (1..24) and fills the root table (or only
// counts the root's entries when table is 0); the entry count, or an error.
s32 GFS_Init(s32 open_max, u32 work, u32 table);
// Makes a filled table current; 0, or -7 for table 0 while a table is current.
s32 GFS_SetDir(u32 table);
// Fills table from the directory with that id; the entry count, or an error. The table is
// not made current.
s32 GFS_LoadDir(s32 id, u32 table);
// The id of the name (at most 12 characters at name_addr) in the current table, or of a
// virtual file under the table's path; -8 or -9.
s32 GFS_NameToId(u32 name_addr);
// A handle (console address) for the id, or 0 with the last error -10 or -19.
u32 GFS_Open(s32 id);
// Frees a handle; anything that is not a handle is ignored.
void GFS_Close(u32 handle);
// Loads the file from sector sector_ofs into the image at buf: len bytes, or with len -1 the
// rest of the file in whole sectors. The bytes loaded, or an error.
s32 GFS_Load(s32 id, s32 sector_ofs, u32 buf, s32 len);

// The last error stored by the calls above.
s32 gfs_last_error(void);

// --- Test seams --------------------------------------------------------------------------
// Forgets every table, handle and virtual path, as at process start (the handle block too).
void gfs_reset_for_test(void);
