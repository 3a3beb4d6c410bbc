/*
 * Writes one video file through libavformat under a partial name and gives it its own name only
 * when it is complete. Create picks the muxer from the name's extension, AddStream registers each
 * encoder's stream and time base, and Begin opens the partial file and writes the header. Write
 * then rescales and interleaves packets, and Commit, KeepPartial or Discard ends the file. Each
 * step checks the state left by the one before, so they must come in that order. failed_ keeps the
 * first error and makes every later write step refuse.
 */
#include "export/output_file.h"

#include "export/ffmpeg_log.h"

#include "resources/services.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace varneth {

namespace {

// Ties an extension, without its dot, to its Container value and to the name of the libavformat
// muxer that writes it.
struct ContainerName {
    const char* extension;
    Container container;
    const char* muxer;
};

const ContainerName kContainers[] = {
    {"mp4", Container::Mp4, "mp4"},
    {"mkv", Container::Matroska, "matroska"},
    {"webm", Container::WebM, "webm"},
};

// Looks only at the last dot after the last '/'. So "dir.v2/demo" has no extension, and neither
// has a name like ".mp4" whose base starts with its only dot. Case is ignored, so "DEMO.MKV" is
// Matroska.
const ContainerName* FindContainer(const char* path)
{
    if (!path) return nullptr;
    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = strrchr(base, '.');
    if (!dot || dot == base) return nullptr;
    for (const ContainerName& c : kContainers) {
        if (strcasecmp(dot + 1, c.extension) == 0) return &c;
    }
    return nullptr;
}

} // namespace

bool OutputFile::ContainerOf(const char* path, Container* out)
{
    const ContainerName* c = FindContainer(path);
    if (!c) return false;
    if (out) *out = c->container;
    return true;
}

// The tag goes in front of the extension that FindContainer would read. A name with no extension
// gets the tag at its end, so "dir/demo" becomes "dir/demo.partial". snprintf returns the length
// it wanted, so a result not below size means the name was cut.
bool OutputFile::PartialName(const char* path, char* out, size_t size)
{
    if (!path || !out || size == 0) return false;
    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = strrchr(base, '.');
    if (!dot || dot == base) dot = path + strlen(path);
    const int written = snprintf(out, size, "%.*s%s%s", static_cast<int>(dot - path), path, kPartialTag, dot);
    return written > 0 && static_cast<size_t>(written) < size;
}

OutputFile::OutputFile()
{
    RouteFfmpegMessagesToLog();
}

OutputFile::~OutputFile()
{
    // Close always nulls context_, so only a file that Commit, KeepPartial or Discard never ended
    // is discarded here.
    if (context_) Discard();
}

void OutputFile::FailText(const char* text)
{
    if (failed_) return;  // the first failure is the one that explains
    failed_ = true;
    snprintf(error_, sizeof error_, "%s", text);
    LogLine(LogLevel::Error, "%s", error_);
}

// The text is passed through FailText, so it is dropped when an earlier failure is already
// recorded.
void OutputFile::Fail(const char* what, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    char text[kErrorSize];
    snprintf(text, sizeof text, "%s %s: %s", what, path_, reason);
    FailText(text);
}

bool OutputFile::Create(const char* path)
{
    const ContainerName* c = FindContainer(path);
    // path_ is filled before any check so that the error texts below can quote it.
    snprintf(path_, sizeof path_, "%s", path ? path : "");
    if (!c) {
        char text[kErrorSize];
        snprintf(text, sizeof text, "cannot tell the video format of \"%s\": the name must end in .mp4, .mkv or .webm",
                 path_);
        FailText(text);
        return false;
    }
    // FindContainer has already refused a null path. The length test keeps path_ from being cut,
    // and PartialName fails when the longer partial name does not fit.
    if (strlen(path) >= sizeof path_ || !PartialName(path, partialPath_, sizeof partialPath_)) {
        FailText("the output name is too long");
        return false;
    }
    container_ = c->container;
    // The muxer is given the partial name; nothing is opened on disk until Begin.
    const int result = avformat_alloc_output_context2(&context_, nullptr, c->muxer, partialPath_);
    if (result < 0 || !context_) {
        Fail("cannot prepare", result < 0 ? result : AVERROR(ENOMEM));
        return false;
    }
    return true;
}

int OutputFile::AddStream(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen)
{
    if (!context_ || failed_) return -1;
    if (streamCount_ >= kMaxStreams) {
        FailText("too many streams for one video file");
        return -1;
    }
    // avformat_query_codec returns 1 only when the muxer is known to take the codec, so an unknown
    // answer is refused too.
    if (avformat_query_codec(context_->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        char text[kErrorSize];
        snprintf(text, sizeof text, "a %s file cannot hold %s", context_->oformat->name,
                 avcodec_get_name(parameters->codec_id));
        FailText(text);
        return -1;
    }
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
        Fail("cannot prepare", AVERROR(ENOMEM));
        return -1;
    }
    // A tag that named the codec in another container means nothing here.
    stream->codecpar->codec_tag = 0;
    // This time base is only a request and the muxer may replace it when writing the header. The
    // caller's one is therefore kept in timeBase_, for Write to convert from.
    stream->time_base = AVRational{timeBaseNum, timeBaseDen};
    // A picture stream's time base is one frame: say so, for the containers
    // that store a frame rate of their own.
    if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) stream->avg_frame_rate = AVRational{timeBaseDen, timeBaseNum};
    timeBase_[streamCount_][0] = timeBaseNum;
    timeBase_[streamCount_][1] = timeBaseDen;
    // Streams are numbered in the order they are added: 0 for the first and 1 for the second.
    return streamCount_++;
}

bool OutputFile::WantsGlobalHeader() const
{
    return context_ && (context_->oformat->flags & AVFMT_GLOBALHEADER);
}

void OutputFile::SetTag(const char* key, const char* value)
{
    if (context_) av_dict_set(&context_->metadata, key, value, 0);
}

bool OutputFile::Begin()
{
    if (!context_ || failed_) return false;
    int result = avio_open(&context_->pb, partialPath_, AVIO_FLAG_WRITE);
    if (result < 0) {
        Fail("cannot write", result);
        return false;
    }
    // opened_ is set before the header is written, so a header that fails still leaves a file that
    // Discard closes and removes.
    opened_ = true;
    // MP4 keeps only the tags it knows unless asked to keep them all (the
    // first frame number that segments are checked by).
    AVDictionary* options = nullptr;
    if (container_ == Container::Mp4) av_dict_set(&options, "movflags", "use_metadata_tags", 0);
    result = avformat_write_header(context_, &options);
    av_dict_free(&options);
    if (result < 0 || context_->pb->error < 0) {
        Fail("cannot write", result < 0 ? result : context_->pb->error);
        return false;
    }
    headerWritten_ = true;
    return true;
}

bool OutputFile::Write(AVPacket* packet, int stream)
{
    if (!packet) return false;
    if (!headerWritten_ || failed_ || stream < 0 || stream >= streamCount_) {
        av_packet_unref(packet);
        return false;
    }
    // For example, pts 30 in 1/30 becomes 1000 when the muxer chose 1/1000.
    const AVRational from{timeBase_[stream][0], timeBase_[stream][1]};
    packet->stream_index = stream;
    av_packet_rescale_ts(packet, from, context_->streams[stream]->time_base);
    const int result = av_interleaved_write_frame(context_, packet);
    // A full disk shows up as an error of the byte stream, sometimes only
    // at a later packet than the one whose bytes did not fit.
    const int ioError = context_->pb ? context_->pb->error : 0;
    if (result < 0 || ioError < 0) {
        Fail("cannot write", ioError < 0 ? ioError : result);
        return false;
    }
    return true;
}

bool OutputFile::Close(bool trailer)
{
    if (!context_) return false;
    bool ok = !failed_;
    // The trailer is written only after a header that went out and only while nothing has failed.
    // Discard passes false and skips it.
    if (trailer && headerWritten_ && ok) {
        const int result = av_write_trailer(context_);
        const int ioError = context_->pb ? context_->pb->error : 0;
        if (result < 0 || ioError < 0) {
            Fail("cannot write", ioError < 0 ? ioError : result);
            ok = false;
        }
    }
    if (opened_) {
        const int result = avio_closep(&context_->pb);
        // An error on closing counts only when the file was meant to be finished cleanly.
        if (result < 0 && ok && trailer) {
            Fail("cannot write", result);
            ok = false;
        }
        opened_ = false;
    }
    // Freeing the context and nulling context_ makes any later Close return false.
    avformat_free_context(context_);
    context_ = nullptr;
    headerWritten_ = false;
    return ok;
}

bool OutputFile::Commit()
{
    // Every failure on the way removes the partial file, so no unfinished file is left under
    // either name.
    if (!Close(true)) {
        unlink(partialPath_);
        return false;
    }
    if (rename(partialPath_, path_) != 0) {
        char text[kErrorSize];
        snprintf(text, sizeof text, "cannot name the finished video %s: %s", path_, strerror(errno));
        FailText(text);
        unlink(partialPath_);
        return false;
    }
    return true;
}

bool OutputFile::KeepPartial()
{
    if (Close(true)) return true;
    unlink(partialPath_);
    return false;
}

void OutputFile::Discard()
{
    // opened_ is read before Close clears it. Without avio_open no file was made, so there is
    // nothing to remove.
    const bool wasOpen = opened_;
    Close(false);
    if (wasOpen) unlink(partialPath_);
}

} // namespace varneth
