#pragma once
// The capture's packets read as RTP carrying H.264: NAL types, whole access units, key frames.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture_test_support.h"

namespace nelvora::testing {

constexpr int NAL_SLICE = 1;
constexpr int NAL_IDR = 5;
constexpr int NAL_SPS = 7;
constexpr int NAL_PPS = 8;
constexpr int NAL_AUD = 9;
constexpr int NAL_STAP_A = 24;
constexpr int NAL_FU_A = 28;

struct RtpPacket {
    bool marker = false;
    std::uint32_t timestamp = 0;
    std::vector<int> nal_types;  // of every NAL unit the packet carries or continues
};

inline std::optional<RtpPacket> read_rtp(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return std::nullopt;
    const std::vector<std::uint8_t> data(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
    if (data.size() < 12) return std::nullopt;
    RtpPacket packet;
    packet.marker = (data[1] & 0x80) != 0;
    packet.timestamp = std::uint32_t(data[4]) << 24 | std::uint32_t(data[5]) << 16 | std::uint32_t(data[6]) << 8 |
                       data[7];
    std::size_t at = 12 + 4 * std::size_t(data[0] & 0x0f);
    if (data[0] & 0x10) {
        if (data.size() < at + 4) return std::nullopt;
        at += 4 + 4 * (std::size_t(data[at + 2]) << 8 | data[at + 3]);
    }
    if (data.size() <= at) return std::nullopt;
    const int type = data[at] & 0x1f;
    if (type == NAL_STAP_A) {
        for (std::size_t i = at + 1; i + 2 < data.size();) {
            const std::size_t size = std::size_t(data[i]) << 8 | data[i + 1];
            packet.nal_types.push_back(data[i + 2] & 0x1f);
            i += 2 + size;
        }
    } else if (type == NAL_FU_A) {
        if (data.size() < at + 2) return std::nullopt;
        packet.nal_types.push_back(data[at + 1] & 0x1f);
    } else {
        packet.nal_types.push_back(type);
    }
    return packet;
}

// A delimiter or a sequence parameter set comes first in an access unit, never later.
inline bool opens_unit(const std::vector<int>& types) {
    return !types.empty() && (types.front() == NAL_AUD || types.front() == NAL_SPS);
}

inline bool carries_slice(const std::vector<int>& types) {
    for (int t : types) {
        if (t == NAL_SLICE || t == NAL_IDR) return true;
    }
    return false;
}

// The packets of one access unit: up to and including the one with the marker bit.
struct AccessUnit {
    std::vector<RtpPacket> packets;

    std::set<int> types() const {
        std::set<int> all;
        for (const auto& p : packets) all.insert(p.nal_types.begin(), p.nal_types.end());
        return all;
    }
    std::string describe() const {
        std::ostringstream out;
        for (const auto& p : packets) {
            out << "[ts " << p.timestamp << (p.marker ? " M" : "") << ":";
            for (int t : p.nal_types) out << " " << t;
            out << "]";
        }
        return out.str();
    }
};

// Reads whole access units off a receiver. Unless the first packet opens a unit (a key frame
// the subscription asked for may come first), packets up to the first marker belong to a unit
// that started before the subscription.
class UnitReader {
public:
    explicit UnitReader(Receiver& receiver) : receiver_(receiver) {}

    // The units that arrive until one holding an IDR slice has ended.
    std::vector<AccessUnit> up_to_key_frame(int wait_ms = 2000) {
        std::vector<AccessUnit> units;
        AccessUnit current;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            auto sample = receiver_.pull(wait_ms);
            if (!sample) break;
            auto packet = read_rtp(sample.get());
            if (!packet) {
                ADD_FAILURE() << "not an RTP packet of H.264";
                break;
            }
            const bool marker = packet->marker;
            if (first_) aligned_ = opens_unit(packet->nal_types);
            first_ = false;
            if (aligned_) current.packets.push_back(std::move(*packet));
            if (!marker) continue;
            if (!aligned_) {
                aligned_ = true;
                continue;
            }
            units.push_back(std::move(current));
            current = {};
            if (units.back().types().count(NAL_IDR)) break;
        }
        return units;
    }

private:
    Receiver& receiver_;
    bool first_ = true;
    bool aligned_ = false;
};

inline void expect_valid_key_frame(const std::vector<AccessUnit>& units, const char* what) {
    ASSERT_FALSE(units.empty()) << what << ": no whole access unit arrived";
    const AccessUnit& key = units.back();
    ASSERT_TRUE(key.types().count(NAL_IDR)) << what << ": no key frame arrived";
    for (const AccessUnit& unit : units) {
        EXPECT_TRUE(carries_slice(unit.packets.back().nal_types))
            << what << ": a marked packet carries no picture: " << unit.describe();
        for (const auto& p : unit.packets) {
            EXPECT_EQ(p.timestamp, unit.packets.front().timestamp) << what << ": " << unit.describe();
        }
    }
    const auto types = key.types();
    EXPECT_TRUE(types.count(NAL_SPS) && types.count(NAL_PPS))
        << what << ": the key frame's access unit lacks its parameter sets: " << key.describe();
}

}  // namespace nelvora::testing
