// EngineCompare.h: inflates one stream with both engines and says where their verdicts part.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>

#include "engine/EngineDrive.h"

// zlib's own message for a stream it refuses, read from a stream of its own (the door keeps
// zlib's messages to itself); empty when zlib takes the stream.
inline std::string ZlibRefusal(const std::string& strStream) {
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return "inflateInit2 failed";
    std::string strOut(65536, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strStream.data()));
    stream.avail_in = static_cast<uInt>(strStream.size());
    int nStatus = Z_OK;
    while (nStatus == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(&strOut[0]);
        stream.avail_out = static_cast<uInt>(strOut.size());
        nStatus = inflate(&stream, Z_SYNC_FLUSH);
    }
    std::string strMessage = nStatus == Z_DATA_ERROR && stream.msg != nullptr ? stream.msg : "";
    inflateEnd(&stream);
    return strMessage;
}

// The one way the engines are known to part: ISA-L decodes a block whose Huffman code leaves
// codes unassigned (an incomplete set, which zlib refuses before the block's data) as long as
// the data never uses them. Its output is the stream's own, and the entry's CRC-32 still checks it.
// zlib's messages for a refused set do not tell incomplete from over-subscribed (which both
// engines refuse), so this says only that zlib refused a code set.
inline bool IsCodeSetRefusal(const std::string& strMessage) {
    return strMessage == "invalid code lengths set" || strMessage == "invalid literal/lengths set" ||
           strMessage == "invalid distances set";
}

// Whether the shorter of two outputs is where the longer begins.
inline bool OneBeginsTheOther(const std::string& strA, const std::string& strB) {
    const size_t uCommon = strA.size() < strB.size() ? strA.size() : strB.size();
    return strA.compare(0, uCommon, strB, 0, uCommon) == 0;
}

// Inflates strStream with both engines, each fed and drained alike, and compares: the same
// verdict, the same bytes when both ended (or both reached uMaxOut), and outputs that agree as far
// as both went. Empty when they agree, else what differs. Failures count alike whatever their
// status: a damaged header may need more input before zlib sees the damage ISA-L sees at once,
// so one says ZS_BUF_ERROR where the other says ZS_DATA_ERROR (the tables of crafted and cut
// streams check the statuses themselves). A stream that zlib refuses for an incomplete code may
// end on ISA-L: that is the known difference.
inline std::string CompareInflations(EngineZlib::CInflater& zlib, EngineIsal::CInflater& isal,
                                     const std::string& strStream, size_t uInPiece, size_t uOutPiece,
                                     size_t uMaxOut = 0) {
    if (zlib.Reset() != ZS_OK || isal.Reset() != ZS_OK) return "an inflater could not be reset";
    const SStreamResult z = InflateWith(zlib, strStream, uInPiece, uOutPiece, uMaxOut);
    const SStreamResult i = InflateWith(isal, strStream, uInPiece, uOutPiece, uMaxOut);
    const std::string strStatuses = "zlib " + std::to_string(z.nStatus) + " after " + std::to_string(z.strOut.size()) +
                                    " bytes, ISA-L " + std::to_string(i.nStatus) + " after " +
                                    std::to_string(i.strOut.size()) + " bytes";
    if (z.nStatus == DRIVE_STALLED || i.nStatus == DRIVE_STALLED) return "a stream stalled: " + strStatuses;
    // One engine stopped at the cap while the other ended or failed short of it: ISA-L decodes
    // ahead and gives fewer bytes before its failure, so only the whole streams can tell. Their
    // output is bounded by what Deflate can say in strStream.
    if ((z.nStatus == DRIVE_CAPPED) != (i.nStatus == DRIVE_CAPPED))
        return CompareInflations(zlib, isal, strStream, uInPiece, uOutPiece, 0);
    if (!OneBeginsTheOther(z.strOut, i.strOut)) return "the outputs differ: " + strStatuses;
    const bool bZlibFailed = z.nStatus != ZS_STREAM_END && z.nStatus != DRIVE_CAPPED;
    const bool bIsalFailed = i.nStatus != ZS_STREAM_END && i.nStatus != DRIVE_CAPPED;
    if (bZlibFailed && bIsalFailed) return "";
    if (z.nStatus == i.nStatus) return z.strOut == i.strOut ? "" : "the outputs differ in length: " + strStatuses;
    if (z.nStatus == ZS_DATA_ERROR && IsCodeSetRefusal(ZlibRefusal(strStream))) return "";
    return "the verdicts differ: " + strStatuses;
}
