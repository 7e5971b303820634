#pragma once
// Serving the accepted connection.
//
// STAND-IN: until the message channel exists, the server thread serves its
// connection with this loop, which reads and discards bytes until the peer
// closes. The channel's receive loop replaces this whole function.

class PipeTransport;

void ServeUntilPeerCloses(PipeTransport& transport);
