#pragma once
// The signalling wire records in one include: ClientMsg, ServerMsg and the
// records they carry (SignalData, Sdp, Ice, IceServer, Urls).

#include "protocol/client_msg.h"
#include "protocol/server_msg.h"
#include "protocol/signal_data.h"
