#pragma once
// OutputFile: one video file on its way to disk. While it is written it has
// a partial name (NAME.partial.EXT beside NAME.EXT) and it takes its own
// name only once complete, so a file under the asked-for name is always
// whole: an export that runs out of disk removes what it wrote, one that is
// stopped closes the container properly and leaves the playable part under
// the partial name. The container follows the name's extension (.mp4,
// .mkv, .webm). Owns the muxer; the encoders that fill it add their streams
// and hand it their packets. At most kMaxStreams streams.

#include <cstddef>
#include <cstdint>

struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVCodecParameters;

namespace varneth {

enum class Container { Mp4, Matroska, WebM };

class OutputFile {
public:
    static constexpr int kPathSize = 1024;
    static constexpr int kErrorSize = 1400;  // room for a whole path and the reason
    static constexpr int kMaxStreams = 2;
    static constexpr const char* kPartialTag = ".partial";

    OutputFile();
    ~OutputFile();  // a file that was not committed or kept is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The container of a name's extension, any case; false for others.
    static bool ContainerOf(const char* path, Container* out);
    // "dir/demo.mp4" becomes "dir/demo.partial.mp4"; false when it does not fit.
    static bool PartialName(const char* path, char* out, size_t size);

    // Prepares the muxer for the name's container; nothing is on disk yet.
    bool Create(const char* path);
    // A stream described by codec parameters; its time base is the one the
    // packets will carry (the muxer may choose another, Write converts).
    // Returns the stream index, or -1 (with Error()) when the container
    // cannot hold the codec or the table is full.
    int AddStream(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen);
    // Whether encoders must put their headers out of band (codec flag).
    bool WantsGlobalHeader() const;
    // Metadata of the whole file (before Begin).
    void SetTag(const char* key, const char* value);
    // Opens the partial file and writes the container header.
    bool Begin();
    // Writes one packet of stream index (timestamps in that stream's time
    // base as given to AddStream); the packet is consumed either way.
    bool Write(AVPacket* packet, int stream);
    // Trailer, close, then the partial file takes the final name.
    bool Commit();
    // Trailer and close, keeping the partial name (an export that was stopped).
    bool KeepPartial();
    // Closes and removes the partial file.
    void Discard();

    bool Failed() const { return failed_; }
    const char* Error() const { return error_; }
    const char* Path() const { return path_; }
    const char* PartialPath() const { return partialPath_; }
    Container Kind() const { return container_; }

    // Sets error from an FFmpeg error code: "what NAME: reason".
    void Fail(const char* what, int code);
    void FailText(const char* text);

private:
    bool Close(bool trailer);

    AVFormatContext* context_ = nullptr;
    Container container_ = Container::Mp4;
    int streamCount_ = 0;
    int timeBase_[kMaxStreams][2] = {};
    bool opened_ = false;
    bool headerWritten_ = false;
    bool failed_ = false;
    char path_[kPathSize] = {};
    char partialPath_[kPathSize] = {};
    char error_[kErrorSize] = {};
};

} // namespace varneth
