#include "protocol/client_msg.h"

namespace nelvora::protocol {

namespace {

struct Writer {
    std::string& out;

    void operator()(const client_msg::Register& m) const {
        out.append("{\"type\":\"register\",\"key\":");
        json::write_string(out, m.key);
        out.push_back('}');
    }
    void operator()(const client_msg::Connect& m) const {
        out.append("{\"type\":\"connect\",\"to\":");
        json::write_string(out, m.to);
        out.push_back('}');
    }
    void operator()(const client_msg::Signal& m) const {
        out.append("{\"type\":\"signal\",\"session\":");
        json::write_string(out, m.session);
        out.append(",\"data\":");
        write_signal_data(out, m.data);
        out.push_back('}');
    }
    void operator()(const client_msg::Bye& m) const {
        out.append("{\"type\":\"bye\",\"session\":");
        json::write_string(out, m.session);
        out.push_back('}');
    }
};

}  // namespace

void write_client_msg(const ClientMsg& msg, std::string& out) { std::visit(Writer{out}, msg); }

std::string write_client_msg(const ClientMsg& msg) {
    std::string out;
    write_client_msg(msg, out);
    return out;
}

}  // namespace nelvora::protocol
