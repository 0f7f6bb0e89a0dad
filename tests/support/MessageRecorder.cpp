/*
 * Stands in as the program's message sink; nested recorders must be destroyed in the reverse order
 * of their creation.
 */
#include "MessageRecorder.h"

CMessageRecorder::CMessageRecorder() : m_previous(plat::GetMessageSink()) {
    plat::SetMessageSink(this);
}

CMessageRecorder::~CMessageRecorder() {
    plat::SetMessageSink(m_previous);
}

void CMessageRecorder::Show(const std::string& text) {
    m_messages.push_back(text);
    if (m_onShow) {
        plat::CModalScope modal;
        m_onShow(text);
    }
}
