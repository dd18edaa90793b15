// Fuzzes the archive reader: header and table parsing, lookups, file opening and sector decoding.
// Every input must end in an error code or a read, never in a crash or an out-of-bounds access.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "archives/archive.hpp"
#include "archives/implode.hpp"

using namespace morvellian;

namespace {

// Reads a bounded prefix of a file in uneven chunks, then seeks and reads again.
void ReadSome(MpqFileHandle *file)
{
	static std::vector<uint8_t> buffer(1 << 16);
	uint32_t size = 0;
	MpqGetFileSize(file, &size);
	std::size_t total = 0;
	std::size_t chunk = 777;
	while (total < size && total < (1 << 20)) {
		std::size_t got = 0;
		if (MpqReadFile(file, buffer.data(), chunk, &got) != MpqSuccess || got == 0)
			break;
		total += got;
		chunk = chunk * 3 % buffer.size() + 1;
	}
	uint64_t pos = 0;
	MpqSeekFile(file, -100, 2, &pos);
	std::size_t got = 0;
	MpqReadFile(file, buffer.data(), buffer.size(), &got);
}

bool Plausible(const MpqArchiveHandle *archive, uint32_t slot)
{
	// Keep each run small: sectors of more than 16 MiB are legal but only cost memory here.
	const uint32_t block = archive->hashTable[slot].blockIndex;
	if (block >= archive->blockTableCount)
		return true;
	const uint32_t fileSize = archive->blockTable[block].fileSize;
	const uint32_t sector = (archive->blockTable[block].flags & MpqFileSingleUnit) != 0 ? fileSize : archive->sectorSize;
	return std::min(fileSize, sector) <= (16U << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The codec on its own: the input as an implode stream.
	{
		static std::vector<uint8_t> out(1 << 16);
		std::size_t n = out.size();
		PkExplode(data, size, out.data(), &n);
	}

	const int fd = memfd_create("mpq", 0);
	if (fd < 0)
		return 0;
	if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
		close(fd);
		return 0;
	}
	std::FILE *file = fdopen(fd, "rb");
	if (file == nullptr) {
		close(fd);
		return 0;
	}
	MpqArchiveHandle *archive = nullptr;
	if (MpqOpenArchiveFile(file, true, &archive) != MpqSuccess)
		return 0;
	static const char *names[] = { "a", "(listfile)", "hero", "txtdata\\x.tsv" };
	for (const char *name : names) {
		uint32_t s = 0;
		MpqGetFileSizeByName(archive, name, &s);
		const uint32_t slot = MpqGetHashIndex(archive, name);
		if (slot != MpqEmptySlot && !Plausible(archive, slot))
			continue;
		MpqFileHandle *f = nullptr;
		if (MpqOpenFileByName(archive, name, &f) == MpqSuccess) {
			ReadSome(f);
			MpqCloseFile(f);
		}
	}
	const uint32_t slots = std::min<uint32_t>(archive->hashTableCount, 64);
	for (uint32_t slot = 0; slot < slots; ++slot) {
		uint32_t s = 0;
		MpqGetFileSizeByHashIndex(archive, slot, &s);
		if (!Plausible(archive, slot))
			continue;
		MpqFileHandle *f = nullptr;
		if (MpqOpenFileByHashIndex(archive, slot, &f) == MpqSuccess) {
			ReadSome(f);
			MpqCloseFile(f);
		}
	}
	CloseMpqStream(archive);
	return 0;
}
