/*
 * Builds Word documents in memory and serves one fixed body over HTTP on the local machine.
 * DocxBytes wraps the caller's XML in the four parts of a small package and passes them to
 * ZipBytes, which compresses each part and writes the archive's records byte by byte. The server
 * stands apart from that: its constructor opens the socket and starts a thread, the thread answers
 * requests, and the destructor stops and joins it before closing the socket.
 */
#include "WordFileTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

// Zip numbers are stored low byte first, whatever the machine's own order: 0x0102 is written as 02
// 01. Bits above the lowest sixteen are dropped.
void PutU16(std::string& out, std::uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t v)
{
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

std::string Deflated(const std::string& bytes)
{
    z_stream stream{};
    // The negative window size asks for a raw deflate stream, as zip entries require, without
    // zlib's header and checksum.
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest size the result can have, so a single deflate call with
    // Z_FINISH is enough; the spare room is cut off afterwards.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string file;
    std::string directory;
    for (const auto& [name, bytes] : entries) {
        const std::string packed = Deflated(bytes);
        // Taken over the uncompressed bytes, as a reader checks it after unpacking.
        const std::uint32_t crc =
            std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
        // Read before the entry is appended, so it points at the entry's local header. After a
        // first entry with a one-letter name and 5 packed bytes, the second starts at 30 + 1 + 5 =
        // 36.
        const std::uint32_t offset = std::uint32_t(file.size());
        // The run of fields that the local header and the directory record have in common, in the
        // order both need.
        const auto common = [&](std::string& out) {
            PutU16(out, 20); // version needed
            PutU16(out, 0);  // flags
            PutU16(out, 8);  // deflated
            PutU32(out, 0);  // time and date
            PutU32(out, crc);
            PutU32(out, std::uint32_t(packed.size()));
            PutU32(out, std::uint32_t(bytes.size()));
            PutU16(out, std::uint32_t(name.size()));
            PutU16(out, 0); // extra
        };
        file += "PK\x03\x04";
        common(file);
        file += name + packed;
        directory += "PK\x01\x02";
        PutU16(directory, 20); // made by
        common(directory);
        PutU16(directory, 0); // comment
        PutU16(directory, 0); // disk
        PutU16(directory, 0); // internal attributes
        PutU32(directory, 0); // external attributes
        PutU32(directory, offset);
        directory += name;
    }
    // Taken before the directory is appended: this is where it will start.
    const std::uint32_t directoryPos = std::uint32_t(file.size());
    file += directory + "PK\x05\x06";
    // Two 16-bit disk numbers, both 0, written as one.
    PutU32(file, 0);
    // The count is written twice: entries on this disk, then entries in all.
    PutU16(file, std::uint32_t(entries.size()));
    PutU16(file, std::uint32_t(entries.size()));
    PutU32(file, std::uint32_t(directory.size()));
    PutU32(file, directoryPos);
    PutU16(file, 0);
    return file;
}

// Both arguments are inserted unescaped, so they must be well-formed XML. The body can use the
// prefixes w, r, wp, a and pic declared here, and an r:id in it needs a relationship with the same
// Id.
std::string DocxBytes(const std::string& body, const std::string& relationships)
{
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    const std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    return ZipBytes(
        {{"[Content_Types].xml",
          xml + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/word/"
                "document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml."
                "document.main+xml\"/></Types>"},
         {"_rels/.rels", xml + rels +
                             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                             "2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
         {"word/document.xml",
          xml + "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>" +
                body + "</w:body></w:document>"},
         {"word/_rels/document.xml.rels", xml + rels + relationships + "</Relationships>"}});
}

TLoopbackServer::TLoopbackServer(std::string body) : body_(std::move(body))
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one and test programs can run side by side;
    // getsockname then reads back which it was.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 16) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "no loopback server: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses the socket. After a failure above there is no thread.
    thread_ = std::thread([this] { Serve(); });
}

TLoopbackServer::~TLoopbackServer()
{
    stop_ = true;
    // False when the constructor gave up early; joining then would throw.
    if (thread_.joinable())
        thread_.join();
    // Closed only after the join, as the thread polls this descriptor until it ends.
    if (socket_ >= 0)
        ::close(socket_);
}

void TLoopbackServer::Serve()
{
    // An upper limit, so the thread ends by itself even if nobody stops it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
        pollfd listening{socket_, POLLIN, 0};
        // Waits at most 100 ms at a time, so that stop_ is noticed soon while no client comes.
        if (::poll(&listening, 1, 100) <= 0)
            continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        ++requests_;
        // The request's head, read for at most a second, then the answer.
        std::string request;
        char buffer[4096];
        // The head may arrive in pieces, so the blank line that ends it is looked for in all that
        // was read so far.
        for (pollfd in{client, POLLIN, 0}; request.find("\r\n\r\n") == std::string::npos && ::poll(&in, 1, 1000) > 0;) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, std::size_t(got));
        }
        // The same answer whatever was asked for. The connection is closed after it, so a client
        // needs a new one for each request.
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                   std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        // MSG_NOSIGNAL keeps a client that has already hung up from ending the whole test program
        // with SIGPIPE.
        [[maybe_unused]] const ssize_t sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(client);
    }
}

