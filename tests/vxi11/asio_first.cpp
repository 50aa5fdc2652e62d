// Asio before any other header, as the server's own files include it: the configuration Asio
// takes here is compared with the one of the test beside it, which includes the standard
// library's thread headers (through googletest's) first.
#include <asio/io_context.hpp>
#include <typeinfo>

const char* AsioThreadClassWhereAsioComesFirst() {
    return typeid(asio::detail::thread).name();
}
