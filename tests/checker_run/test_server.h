// A scripted HTTP server on 127.0.0.1 for the checker's end-to-end tests.
// It runs on its own thread; the answer depends on the path asked for:
//
//   /dated            200, Last-Modified Wed, 09 Aug 1995 07:49:37 GMT
//   /old              200, Last-Modified Mon, 01 Jan 1990 00:00:00 GMT
//   /undated          200 without a date
//   /lower            200 with a "last-modified:" line
//   /moved301         301 to the absolute URL of /dated
//   /moved302         302 to the relative location "undated"
//   /chain3 .. /chain1  302 to the next lower link; /chain0 is dated
//   /self             301 to itself
//   /404 /500 /503    those statuses; /404dated carries a Last-Modified too
//   /late             dated, the date line after 1,200 bytes of other headers
//   /dribble          dated, sent one byte every 2 ms
//   /silent           reads the request and never answers
//
// A second port accepts and closes at once.  Every request line is recorded.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pagemind_test {

class CScriptedServer {
  public:
    CScriptedServer();  // listening when the constructor returns
    ~CScriptedServer();
    int Port() const { return m_port; }
    int CloserPort() const { return m_closerPort; }
    std::string Url(const std::string& path) const;
    std::vector<std::string> Requests();  // request heads received so far

  private:
    void Serve();
    int m_listen = -1, m_closer = -1, m_port = 0, m_closerPort = 0;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// A port on 127.0.0.1 where nobody listens, held while the object lives.
class CRefusingPort {
  public:
    CRefusingPort();
    ~CRefusingPort();
    int Port() const { return m_port; }

  private:
    int m_fd = -1, m_port = 0;
};

}  // namespace pagemind_test
