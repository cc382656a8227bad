// The progress dialog: walks the anchors of a run, one HEAD retrieval at a
// time, every step a posted message, a socket notification or timer 1.
//
// One retrieval: create the socket, connect (timer 1 running), on
// SN_CONNECTED post WM_SENDREQUEST, send (timer 1 running again), collect the
// answer until its header block is complete, judge it, then WM_NEXTURL.
// Whatever ends a retrieval (answer, failure, time-out, skip) writes at most
// one entry and posts WM_NEXTURL, which closes the socket first.
#include "checker/app/app.h"

namespace pagemind {

CProgressDlg::CProgressDlg(CEventLoop& loop, CReferences& references, CResultPage& page, CProgressView& view,
                           bool verifyPeers)
    : m_loop(loop), m_references(references), m_page(page), m_view(view), m_secure(verifyPeers) {
    m_self = m_loop.AddTarget(this);
}

CProgressDlg::~CProgressDlg() {
    DropSocket();
    m_loop.RemoveTarget(m_self);
}

void CProgressDlg::DoModal() {
    m_references.BeginIteration();
    m_requestInProgress = false;
    m_view.Attach(m_loop, m_self);
    m_loop.PostMessage(m_self, WM_NEXTURL);
    m_loop.RunUntil([this] { return m_ended; });
    if (!m_ended) OnAbort();  // a signal ended the wait: the page still gets its end
    m_view.Detach();
}

void CProgressDlg::OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (m_ended) return;
    switch (message) {
        case WM_NEXTURL:
            OnNextUrl();
            break;
        case WM_SENDREQUEST:
            OnSendRequest();
            break;
        case WM_SOCKETNOTIFY:
            OnSocketNotify(static_cast<unsigned>(wParam), lParam);
            break;
        case WM_TIMER:
            if (wParam == kTimerTimeout) OnTimeout();
            break;
        case WM_COMMAND:
            if (wParam == kCmdSkip) OnSkip();
            if (wParam == kCmdAbort) OnAbort();
            if (wParam == kCmdEndOfList) {
                m_loop.KillTimer(m_self, kTimerTimeout);
                m_ended = true;
            }
            break;
        default:
            break;
    }
}

void CProgressDlg::DropSocket() {
    if (!m_socket) return;
    if (m_socket->HasSocket()) m_socket->Close();
    m_socket.reset();
}

void CProgressDlg::Show() {
    m_state.linkNumber = m_references.GetVisitedCount();
    m_state.linkCount = static_cast<int>(m_references.GetAnchorCount());
    m_view.Show(m_state);
}

void CProgressDlg::Note(TextId written) {
    if (written == TEXT_OK || m_pageStatus != TEXT_OK) return;
    // The page cannot be written: going on would only lose more work.
    m_pageStatus = written;
    m_loop.KillTimer(m_self, kTimerTimeout);
    DropSocket();
    m_ended = true;
}

void CProgressDlg::OnNextUrl() {
    m_requestInProgress = false;
    m_loop.KillTimer(m_self, kTimerTimeout);
    DropSocket();
    m_state = CProgressState();
    m_response.clear();
    Show();
    if (m_references.AtEnd()) {
        m_loop.PostMessage(m_self, WM_COMMAND, kCmdEndOfList);
        return;
    }
    m_currentAnchor = m_references.NextAnchor();  // counts it as visited
    m_state.document = m_currentAnchor->GetText();
    m_state.url = m_currentAnchor->GetURL();
    Show();
    // The scheme is read from the URL that would be asked for: an HREF may
    // write its colon as "&#58;", and a browser follows such a link.
    m_askedUrl = DecodeCharacterReferences(m_currentAnchor->GetURL());
    if (!IsCheckableScheme(GetURLPart(m_askedUrl, URLPARTS_SCHEME))) {
        m_loop.PostMessage(m_self, WM_NEXTURL);
        return;
    }
    StartRetrieval();
}

void CProgressDlg::StartRetrieval() {
    m_socket = std::make_unique<CStreamSocket>(m_loop, m_self, WM_SOCKETNOTIFY);
    if (m_socket->Create() != 0) {
        m_socket.reset();
        Finish(IDS_SOCKET_CREATE_FAILED);
        return;
    }
    CTarget target = GetTarget(m_askedUrl);
    if (!target.valid ||
        m_socket->Connect(target.host, target.port, target.secure ? &m_secure : nullptr, &m_names) != 0) {
        Finish(IDS_CONNECTION_FAILED);
        return;
    }
    m_loop.SetTimer(m_self, kTimerTimeout, static_cast<unsigned>(m_references.m_timeout));
}

void CProgressDlg::Finish(TextId failure) {
    m_requestInProgress = false;
    m_loop.KillTimer(m_self, kTimerTimeout);
    DropSocket();
    if (failure != TEXT_OK && m_currentAnchor != nullptr)
        Note(m_page.WriteErrorEntry(*m_currentAnchor, failure));
    if (!m_ended) m_loop.PostMessage(m_self, WM_NEXTURL);
}

void CProgressDlg::OnSendRequest() {
    if (!m_socket) return;
    m_loop.KillTimer(m_self, kTimerTimeout);
    m_request = BuildHeadRequest(m_askedUrl);
    if (m_socket->Send(m_request) != 0) {
        Finish(IDS_SEND_FAILED);
        return;
    }
    m_requestInProgress = true;
    m_loop.SetTimer(m_self, kTimerTimeout, static_cast<unsigned>(m_references.m_timeout));
}

void CProgressDlg::OnSocketNotify(unsigned code, std::intptr_t lParam) {
    if (!m_socket) return;  // a notification of a socket already closed
    if (code == SN_CONNECTED) {
        m_loop.KillTimer(m_self, kTimerTimeout);
        m_state.hostContacted = true;
        Show();
        m_loop.PostMessage(m_self, WM_SENDREQUEST);
        return;
    }
    if (code == SN_CONNECTFAILED) {
        Finish(IDS_CONNECTION_FAILED);
        return;
    }
    if (code == SN_SECUREFAILED) {
        Finish(static_cast<TextId>(lParam));
        return;
    }
    if (!m_requestInProgress) return;
    switch (code) {
        case SN_SENT:
            m_state.requestSent = true;
            Show();
            break;
        case SN_RECEIVED:
            if (!m_state.responseReceived) {
                m_state.responseReceived = true;
                Show();
            }
            while (auto block = m_socket->Receive()) {
                std::size_t room = kMaxHeaderBlock - m_response.size();
                m_response.append(*block, 0, std::min(room, block->size()));
            }
            if (FindHeaderEnd(m_response) != std::string::npos || m_response.size() >= kMaxHeaderBlock)
                Analyse();
            break;
        case SN_SENDFAILED:
            Finish(IDS_SEND_FAILED);
            break;
        case SN_RECEIVEFAILED:
            Finish(IDS_READ_FAILED);
            break;
        case SN_CLOSED:
            // An answer cut short by the peer is judged as far as it came.
            if (m_response.empty())
                Finish(IDS_CONNECTION_FAILED);
            else
                Analyse();
            break;
        default:
            break;
    }
}

void CProgressDlg::Analyse() {
    m_requestInProgress = false;
    m_loop.KillTimer(m_self, kTimerTimeout);
    int movesSoFar = 0;
    if (auto it = m_moves.find(m_currentAnchor); it != m_moves.end()) movesSoFar = it->second;
    TextId written = TEXT_OK;
    std::unique_ptr<CAnchor> next = ProcessResponse(*m_currentAnchor, m_response, m_askedUrl, m_page,
                                                    m_references.m_since, movesSoFar, written);
    if (next) {
        m_moves[next.get()] = movesSoFar + 1;
        m_references.InsertNextAnchor(std::move(next));
    }
    Note(written);
    Finish(TEXT_OK);
}

void CProgressDlg::OnTimeout() {
    m_loop.KillTimer(m_self, kTimerTimeout);
    // A host with more than one address gets the time-out for each of them.
    if (m_socket && !m_requestInProgress && !m_state.hostContacted && m_socket->ConnectNext() == 0) {
        m_loop.SetTimer(m_self, kTimerTimeout, static_cast<unsigned>(m_references.m_timeout));
        return;
    }
    Finish(IDS_TIMED_OUT);
}

void CProgressDlg::OnSkip() {
    if (m_currentAnchor == nullptr || (!m_socket && !m_requestInProgress)) {
        // Nothing is being retrieved (between links): nothing to skip.
        return;
    }
    Finish(IDS_RETRIEVAL_CANCELLED);
}

void CProgressDlg::OnAbort() {
    m_loop.KillTimer(m_self, kTimerTimeout);
    if (m_currentAnchor != nullptr && m_socket)
        Note(m_page.WriteErrorEntry(*m_currentAnchor, IDS_RETRIEVAL_ABORTED));
    DropSocket();
    m_ended = true;
}

std::unique_ptr<CAnchor> ProcessResponse(const CAnchor& anchor, std::string_view response,
                                         std::string_view askedUrl, CResultPage& page, CalendarTime since,
                                         int movesSoFar, TextId& written) {
    CAnswer answer = ClassifyAnswer(response, askedUrl);
    written = TEXT_OK;
    switch (answer.kind) {
        case AnswerKind::Dated:
            // HTTP dates are GMT, also the asctime form, which names no zone
            // (a zone the value does name comes later and wins).
            if (ParseDate("GMT" + answer.value) - since >= 0)
                written = page.WriteDatedEntry(anchor, answer.value);
            return nullptr;
        case AnswerKind::Moved: {
            if (movesSoFar >= kMaxMovesInARow) {
                written = page.WriteErrorEntry(anchor, IDS_TOO_MANY_MOVES);
                return nullptr;
            }
            written = page.WriteMovedEntry(anchor, answer.value);
            auto next = std::make_unique<CAnchor>(anchor.GetOwner());
            // Anchors hold their URL as an HREF writes it: the server's text
            // is escaped, so the page's link cannot be broken open by it and
            // the request (which decodes references) asks for it unchanged.
            next->SetURL(EscapeHTML(answer.value));
            next->SetText(anchor.GetText());
            return next;
        }
        case AnswerKind::Failed:
            written = page.WriteErrorEntry(anchor, answer.text);
            return nullptr;
        case AnswerKind::Undated:
            written = page.WriteDatedEntry(anchor, std::nullopt);
            return nullptr;
    }
    return nullptr;
}

}  // namespace pagemind
