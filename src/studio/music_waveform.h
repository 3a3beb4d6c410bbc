#pragma once
// MusicWaveform: the production's music as the timeline draws it: the
// lowest and highest sample (both channels mixed) of every kBucketMs of
// demo time, from demo time 0 (the stream's start offset) on. Decoded once
// through the export's MusicDecoder, a slice per frame (DecodeSome), so the
// studio opens at once and the waveform fills in over the first seconds.
// Capacity: kMaxBuckets buckets (an hour); music beyond is not drawn.

#include "export/music_decoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varneth {

class FileReader;

class MusicWaveform {
public:
    static constexpr int kBucketMs = 20;
    static constexpr int kMaxBuckets = 3600 * 1000 / kBucketMs;
    static constexpr int kSampleRate = 48000;  // the decoder's
    static constexpr int kSliceMs = 4000;      // decoded per DecodeSome

    MusicWaveform();
    ~MusicWaveform();
    MusicWaveform(const MusicWaveform&) = delete;
    MusicWaveform& operator=(const MusicWaveform&) = delete;

    // The file (through gArchive) and the stream time (milliseconds) that
    // demo time 0 plays. False (logged) when it cannot be decoded.
    bool Open(const char* fileName, float startOffsetMs);
    const std::string& FileName() const { return fileName_; }
    // Decodes the next slice; false once everything is decoded (or nothing
    // was opened).
    bool DecodeSome();
    bool Complete() const { return complete_; }

    int BucketCount() const { return static_cast<int>(low_.size()); }
    // The extremes over demo time [fromMs, toMs), in -1 to 1; false where
    // nothing is decoded there.
    bool Range(double fromMs, double toMs, float* low, float* high) const;

private:
    std::string fileName_;
    std::unique_ptr<FileReader> reader_;
    MusicDecoder decoder_;
    bool open_ = false;
    bool complete_ = false;
    int64_t totalBuckets_ = 0;  // from the stated length; 0 when unknown
    std::vector<float> low_;
    std::vector<float> high_;
    std::vector<float> slice_;
};

} // namespace varneth
