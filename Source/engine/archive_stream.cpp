/*
 * Presents a file inside an MPQ archive as a read-only SDL_RWops. MpqStream_Open opens the file
 * and hangs an ArchiveStream on the context's data1, where the size, seek, read and close
 * callbacks find it again. Closing the context frees all that the stream owns. Archive errors
 * reach the caller as the SDL error text.
 */
#include "engine/archive_stream.hpp"

#include <cstring>
#include <string>

#include "archives/archive.hpp"
#include "engine/archive_stream_services.hpp"

namespace morvellian {

namespace {

struct ArchiveStream {
	MpqFileHandle *file = nullptr;
	/// The private reopened archive of a thread-safe stream, closed with the stream.
	MpqArchiveHandle *ownArchive = nullptr;
};

ArchiveStream &StreamOf(SDL_RWops *context)
{
	return *static_cast<ArchiveStream *>(context->hidden.unknown.data1);
}

void SetArchiveError(MpqError error)
{
	SDL_SetError("%s", MpqArchiveErrorText(error).c_str());
}

Sint64 MpqStream_Size(SDL_RWops *context)
{
	uint32_t size = 0;
	if (const MpqError error = MpqFileSize(StreamOf(context).file, &size); error != MpqSuccess) {
		SetArchiveError(error);
		return -1;
	}
	return size;
}

Sint64 MpqStream_Seek(SDL_RWops *context, Sint64 offset, int whence)
{
	int origin;
	// SDL's constants are mapped to the 0, 1 and 2 passed to MpqFileSeek; another value fails
	// without moving the position.
	switch (whence) {
	case RW_SEEK_SET: origin = 0; break;
	case RW_SEEK_CUR: origin = 1; break;
	case RW_SEEK_END: origin = 2; break;
	default:
		SDL_SetError("MpqStream_Seek: unknown whence");
		return -1;
	}
	uint64_t position = 0;
	if (const MpqError error = MpqFileSeek(StreamOf(context).file, offset, origin, &position); error != MpqSuccess) {
		SetArchiveError(error);
		return -1;
	}
	return static_cast<Sint64>(position);
}

size_t MpqStream_Read(SDL_RWops *context, void *buffer, size_t size, size_t count)
{
	// This also keeps the division at the end from dividing by zero.
	if (size == 0 || count == 0)
		return 0;
	size_t read = 0;
	if (const MpqError error = MpqFileRead(StreamOf(context).file, buffer, size * count, &read); error != MpqSuccess) {
		SetArchiveError(error);
		return 0;
	}
	// SDL counts whole items: 10 bytes read with a size of 4 are reported as 2.
	return read / size;
}

size_t MpqStream_Write(SDL_RWops *, const void *, size_t, size_t)
{
	SDL_SetError("MpqStream_Write: read-only stream");
	return 0;
}

int MpqStream_Close(SDL_RWops *context)
{
	if (context == nullptr)
		return 0;
	auto *stream = static_cast<ArchiveStream *>(context->hidden.unknown.data1);
	// The file was opened through ownArchive when there is one, so it is closed before that
	// archive.
	MpqFileClose(stream->file);
	CloseMpqStream(stream->ownArchive);
	delete stream;
	SDL_FreeRW(context);
	return 0;
}

} // namespace

SDL_RWops *MpqStream_Open(const MpqArchive &archive, int32_t fileNumber, std::string_view name, bool threadsafe)
{
	if (name.size() >= 256)
		return nullptr;

	MpqArchiveHandle *handle = archive.handle();
	// Stays null for a stream that is not thread-safe: it reads through the caller's archive,
	// which must then stay open as long as the stream.
	MpqArchiveHandle *ownArchive = nullptr;
	if (threadsafe) {
		if (const MpqError error = MpqCloneStream(handle, &ownArchive); error != MpqSuccess) {
			SetArchiveError(error);
			return nullptr;
		}
		handle = ownArchive;
	}

	MpqFileHandle *file = nullptr;
	// Starting with an error lets file number -1 go straight to the lookup by name; a number that
	// fails to open ends up there too.
	MpqError error = MpqFileNotFound;
	if (fileNumber != -1)
		error = MpqOpenFileByNumber(handle, static_cast<uint32_t>(fileNumber), &file);
	if (error != MpqSuccess) {
		// A string_view need not end in a zero, so the name is copied and terminated for the call.
		char nameText[256]; // the name is shorter, checked above
		std::memcpy(nameText, name.data(), name.size());
		nameText[name.size()] = '\0';
		error = MpqOpenFileByName(handle, nameText, &file);
	}
	if (error != MpqSuccess) {
		SetArchiveError(error);
		CloseMpqStream(ownArchive);
		return nullptr;
	}

	SDL_RWops *context = SDL_AllocRW();
	if (context == nullptr) {
		MpqFileClose(file);
		CloseMpqStream(ownArchive);
		return nullptr;
	}
	context->type = SDL_RWOPS_UNKNOWN;
	context->size = MpqStream_Size;
	context->seek = MpqStream_Seek;
	context->read = MpqStream_Read;
	context->write = MpqStream_Write;
	context->close = MpqStream_Close;
	context->hidden.unknown.data1 = new ArchiveStream { file, ownArchive };
	return context;
}

} // namespace morvellian
