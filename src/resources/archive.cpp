#include "resources/archive.h"

#include "resources/byte_cursor.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cstring>
#include <new>
#include <sys/stat.h>
#include <utility>

namespace varneth {

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name on disk that a reader could open (not a folder, not missing).
bool IsRegularFile(const char* name)
{
    struct stat info;
    return name && name[0] && stat(name, &info) == 0 && S_ISREG(info.st_mode);
}

// Reads size bytes at offset from a streamed archive file.
bool ReadAt(FileReader* file, int64_t offset, uint8_t* out, size_t size)
{
    if (file->Seek(static_cast<long>(offset), 0) != 0) return false;
    return size == 0 || file->Read(out, 1, size) == size;
}

} // namespace

Archive::Archive(uint32_t maxWorkSize) : stream_(maxWorkSize) {}
Archive::~Archive() = default;

bool Archive::OpenArchive(const char* fileName, const char* password)
{
    LogText(LogLevel::Info, "txt_OpenArchive", fileName ? fileName : "");
    if (archiveCount_ >= kMaxArchives) {
        LogText(LogLevel::Error, "txt_ArchiveSlotsFull", fileName ? fileName : "", kMaxArchives);
        return false;
    }
    ArchiveSlot& slot = slots_[archiveCount_];
    slot = ArchiveSlot();
    if (password) {
        if (!PackedStream::BuildUnscrambleTable(password, &slot.unscramble)) {
            LogText(LogLevel::Error, "txt_ArchivePasswordTooLong", fileName ? fileName : "", PackedStream::kMaxPassword);
            return false;
        }
        slot.hasPassword = true;
        snprintf(slot.password, sizeof slot.password, "%s", password);
    }
    if (!ReadDirectory(&slot, fileName)) {
        // The slot is not counted; the next open reuses it.
        slot = ArchiveSlot();
        return false;
    }
    slot.file->Seek(0, 0);
    ++archiveCount_;
    return true;
}

bool Archive::ReadDirectory(ArchiveSlot* slot, const char* fileName)
{
    slot->file.reset(new FileReader(fileName, false));
    FileReader* file = slot->file.get();
    if (file->IsEmpty()) return false;  // the file layer logged it
    slot->fileSize = file->Size();
    uint8_t trailer[4];
    if (slot->fileSize < 4 || !ReadAt(file, slot->fileSize - 4, trailer, 4)) {
        LogText(LogLevel::Error, "txt_ArchiveNoDirectory", file->Name());
        return false;
    }
    int64_t directoryOffset = ByteCursor(trailer, 4).U32();
    int64_t directoryLength = slot->fileSize - directoryOffset;
    // The directory runs to the end of the file, trailer included; entries
    // live in the part before the trailer.
    if (directoryLength <= 4 || directoryLength > kMaxDirectorySize) {
        LogText(LogLevel::Error, "txt_ArchiveNoDirectory", file->Name());
        return false;
    }
    size_t span = static_cast<size_t>(directoryLength - 4);
    std::vector<uint8_t> directory(span);
    if (!ReadAt(file, directoryOffset, directory.data(), span)) {
        LogText(LogLevel::Error, "txt_ArchiveNoDirectory", file->Name());
        return false;
    }

    // Depth first from the first entry: an entry, then its children, then
    // its next sibling, numbered in that order. Each entry may be reached
    // once; a second visit means the offsets loop.
    struct Task {
        int64_t offset;
        int32_t from;  // node whose link this entry fills, -1 for the first
        bool child;
    };
    std::vector<Task> tasks;
    tasks.push_back({0, -1, false});
    std::vector<uint8_t> visited(span, 0);
    std::vector<ArchiveNode>& nodes = slot->nodes;
    ByteCursor cursor(directory.data(), span);
    while (!tasks.empty()) {
        Task task = tasks.back();
        tasks.pop_back();
        if (task.offset < 0 || task.offset >= static_cast<int64_t>(span) || visited[task.offset]) {
            LogText(LogLevel::Error, "txt_ArchiveBadDirectory", file->Name(), static_cast<int>(task.offset));
            return false;
        }
        if (static_cast<int>(nodes.size()) >= kMaxNodes) {
            LogText(LogLevel::Error, "txt_ArchiveTooManyEntries", file->Name(), kMaxNodes);
            return false;
        }
        visited[task.offset] = 1;
        cursor.Seek(static_cast<size_t>(task.offset));
        ArchiveNode node;
        int16_t childOffset = cursor.I16();
        int16_t siblingOffset = cursor.I16();
        node.type = cursor.U8();
        if (node.type == ArchiveNode::kFile) {
            node.packed = cursor.U8() != 0 ? 1 : 0;
            node.dataOffset = cursor.U32();
            node.size = cursor.U32();
        }
        cursor.Name(node.name, sizeof node.name);
        if (!cursor.Ok() || node.type > ArchiveNode::kFile) {
            LogText(LogLevel::Error, "txt_ArchiveBadDirectory", file->Name(), static_cast<int>(task.offset));
            return false;
        }
        int32_t index = static_cast<int32_t>(nodes.size());
        nodes.push_back(node);
        if (task.from >= 0) (task.child ? nodes[task.from].firstChild : nodes[task.from].nextSibling) = index;
        // Pushed in reverse: the children are built before the sibling.
        if (siblingOffset != 0) tasks.push_back({task.offset + siblingOffset, index, false});
        if (childOffset != 0) tasks.push_back({task.offset + childOffset, index, true});
    }
    return true;
}

bool Archive::SplitName(const char* name)
{
    componentCount_ = 0;
    const char* rest = name;
    for (;;) {
        const char* separator = rest;
        while (*separator && !IsSeparator(*separator)) ++separator;
        // The rest becomes the last component when it holds no separator or
        // begins with one (a leading separator, or two in a row).
        bool last = *separator == 0 || separator == rest;
        size_t length = last ? strlen(rest) : static_cast<size_t>(separator - rest);
        if (componentCount_ >= kMaxComponents) {
            LogText(LogLevel::Error, "txt_ArchivePathTooDeep", name, kMaxComponents);
            return false;
        }
        // A component longer than any entry name cannot match one.
        if (length >= static_cast<size_t>(kNameSize)) return false;
        memcpy(components_[componentCount_], rest, length);
        components_[componentCount_][length] = 0;
        ++componentCount_;
        if (last) return true;
        rest = separator + 1;
    }
}

int Archive::FindNode(const ArchiveSlot& slot) const
{
    if (slot.nodes.empty()) return -1;
    int32_t node = 0;
    for (int c = 0; c < componentCount_; ++c) {
        while (node >= 0 && !SameName(slot.nodes[node].name, components_[c])) node = slot.nodes[node].nextSibling;
        if (node < 0) return -1;
        const ArchiveNode& found = slot.nodes[node];
        if (c == componentCount_ - 1) {
            // An empty entry is read from disk, like a missing one.
            return found.type == ArchiveNode::kFile && found.size > 0 ? node : -1;
        }
        if (found.type != ArchiveNode::kFolder) return -1;
        node = found.firstChild;
    }
    return -1;
}

std::unique_ptr<FileReader> Archive::ReadEntry(ArchiveSlot* slot, const ArchiveNode& node, const char* name)
{
    FileReader* file = slot->file.get();
    int64_t offset = node.dataOffset;
    if (!node.packed) {
        if (offset + node.size > slot->fileSize || node.size > PackedStream::kMaxWorkSize) {
            LogText(LogLevel::Error, "txt_ArchiveEntryDamaged", name);
            return nullptr;
        }
        // Read into the reader's own block: no copy after the read.
        MallocBytes bytes = AllocateBytes(node.size);
        if (!bytes) {
            LogText(LogLevel::Error, "txt_OutOfMemory", node.size);
            return nullptr;
        }
        if (!ReadAt(file, offset, bytes.get(), node.size)) {
            LogText(LogLevel::Error, "txt_ArchiveEntryDamaged", name);
            return nullptr;
        }
        PackedStream::ApplyTable(slot->unscramble, bytes.get(), node.size);
        return std::make_unique<FileReader>(name, std::move(bytes), static_cast<int32_t>(node.size));
    }
    uint8_t headerBytes[PackedStream::kHeaderSize];
    if (offset + PackedStream::kHeaderSize > slot->fileSize || !ReadAt(file, offset, headerBytes, sizeof headerBytes)) {
        LogText(LogLevel::Error, "txt_ArchiveEntryDamaged", name);
        return nullptr;
    }
    PackedStream::Header header = PackedStream::ReadHeader(headerBytes);
    int64_t packedOffset = offset + PackedStream::kHeaderSize;
    if (packedOffset + header.packedSize > slot->fileSize || header.packedSize > PackedStream::kMaxWorkSize) {
        LogText(LogLevel::Error, "txt_ArchiveEntryDamaged", name);
        return nullptr;
    }
    // The packed bytes go straight into the stream's work buffer, and a
    // large result becomes the reader's without a copy; small ones are
    // copied so that the work buffers stay with the stream for the next
    // entry of a load.
    uint8_t* packed = stream_.InputBuffer(header);
    if (!packed) return nullptr;  // logged by the stream
    if (!ReadAt(file, packedOffset, packed, header.packedSize)) {
        LogText(LogLevel::Error, "txt_ArchiveEntryDamaged", name);
        return nullptr;
    }
    PackedStream::ApplyTable(slot->unscramble, packed, header.packedSize);
    if (!stream_.Decode(header, packed)) return nullptr;  // logged by the stream
    const int32_t size = static_cast<int32_t>(stream_.OutputSize());
    if (stream_.OutputSize() >= kHandOverSize) {
        if (MallocBytes output = stream_.TakeOutput()) return std::make_unique<FileReader>(name, std::move(output), size);
    }
    return std::make_unique<FileReader>(name, stream_.Output(), size);
}

std::unique_ptr<FileReader> Archive::OpenArchivedFile(const char* name, EntryStatus* status)
{
    *status = EntryStatus::NotFound;
    if (!name || archiveCount_ == 0 || !SplitName(name)) return nullptr;
    for (int i = 0; i < archiveCount_; ++i) {
        int node = FindNode(slots_[i]);
        if (node < 0) continue;
        std::unique_ptr<FileReader> reader = ReadEntry(&slots_[i], slots_[i].nodes[node], name);
        *status = reader ? EntryStatus::Found : EntryStatus::Damaged;
        return reader;
    }
    return nullptr;
}

bool Archive::EntryStages(const char* name, uint8_t* stages)
{
    *stages = 0;
    if (!name || archiveCount_ == 0 || !SplitName(name)) return false;
    for (int i = 0; i < archiveCount_; ++i) {
        ArchiveSlot& slot = slots_[i];
        const int node = FindNode(slot);
        if (node < 0) continue;
        const ArchiveNode& entry = slot.nodes[node];
        if (!entry.packed) return true;
        // The header is never scrambled: the chain shows even under a wrong password.
        uint8_t header[PackedStream::kHeaderSize];
        if (int64_t{entry.dataOffset} + PackedStream::kHeaderSize > slot.fileSize ||
            !ReadAt(slot.file.get(), entry.dataOffset, header, sizeof header))
            return false;
        *stages = PackedStream::ReadHeader(header).stages;
        return true;
    }
    return false;
}

std::unique_ptr<FileReader> Archive::OpenFile(const char* name)
{
    if (openNotice_ && name) openNotice_(openNoticeUser_, name);
    if (looseFirst_ && IsRegularFile(name)) return std::make_unique<FileReader>(name, true);
    EntryStatus status;
    std::unique_ptr<FileReader> reader = OpenArchivedFile(name, &status);
    if (status == EntryStatus::Found) return reader;
    if (status == EntryStatus::Damaged) return nullptr;
    return std::make_unique<FileReader>(name, true);
}

std::unique_ptr<FileReader> Archive::OpenListedFile(int archive, const ArchiveFileInfo& file)
{
    if (archive < 0 || archive >= archiveCount_) return nullptr;
    ArchiveSlot& slot = slots_[archive];
    if (file.node < 0 || file.node >= static_cast<int32_t>(slot.nodes.size())) return nullptr;
    const ArchiveNode& node = slot.nodes[file.node];
    if (node.type != ArchiveNode::kFile) return nullptr;
    return ReadEntry(&slot, node, file.path.c_str());
}

bool Archive::Exists(const char* name)
{
    if (IsRegularFile(name)) return true;
    if (!name || archiveCount_ == 0 || !SplitName(name)) return false;
    for (int i = 0; i < archiveCount_; ++i) {
        if (FindNode(slots_[i]) >= 0) return true;
    }
    return false;
}

const char* Archive::ArchiveName(int archive) const
{
    if (archive < 0 || archive >= archiveCount_ || !slots_[archive].file) return "";
    return slots_[archive].file->Name();
}

Archive::LooseCopy Archive::CompareLooseCopy(const char* name, int* archive)
{
    if (archive) *archive = -1;
    if (!name || !IsRegularFile(name) || archiveCount_ == 0 || !SplitName(name)) return LooseCopy::None;
    for (int i = 0; i < archiveCount_; ++i) {
        const int node = FindNode(slots_[i]);
        if (node < 0) continue;
        if (archive) *archive = i;
        std::unique_ptr<FileReader> archived(ReadEntry(&slots_[i], slots_[i].nodes[node], name));
        // A damaged entry differs from anything on disk.
        if (!archived || !archived->Data()) return LooseCopy::Differs;
        // Streamed, so that a large loose file (music) is never held twice.
        FileReader loose(name, false);
        if (loose.Size() != archived->Size()) return LooseCopy::Differs;
        uint8_t chunk[4096];
        for (size_t done = 0; done < static_cast<size_t>(archived->Size());) {
            const size_t n = loose.Read(chunk, 1, sizeof chunk);
            if (n == 0 || memcmp(chunk, archived->Data() + done, n) != 0) return LooseCopy::Differs;
            done += n;
        }
        return LooseCopy::Same;
    }
    return LooseCopy::None;
}

std::vector<ArchiveFileInfo> Archive::ListFiles(int archive) const
{
    std::vector<ArchiveFileInfo> files;
    if (archive < 0 || archive >= archiveCount_) return files;
    const std::vector<ArchiveNode>& nodes = slots_[archive].nodes;
    // Nodes are numbered depth first, so a parent's path is known before
    // its children's.
    std::vector<int32_t> parent(nodes.size(), -1);
    std::vector<std::string> paths(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (int32_t c = nodes[i].firstChild; c >= 0; c = nodes[c].nextSibling) parent[c] = static_cast<int32_t>(i);
        paths[i] = parent[i] >= 0 ? paths[parent[i]] + "/" + nodes[i].name : nodes[i].name;
        if (nodes[i].type == ArchiveNode::kFile)
            files.push_back({paths[i], nodes[i].size, nodes[i].packed != 0, static_cast<int32_t>(i)});
    }
    return files;
}

} // namespace varneth
