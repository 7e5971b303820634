// A plug-in in miniature, built against an installed Quillstroke: it signs a
// few bytes through the broker given on its command line.
//   consumer BROKER_PROGRAM
#include <quillstroke/broker_client.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: consumer BROKER_PROGRAM\n";
        return 2;
    }
    try {
        quillstroke::BrokerOptions options;
        options.program = argv[1];
        options.connect_wait = std::chrono::seconds(15);
        quillstroke::BrokerClient broker = quillstroke::BrokerClient::Start(options);
        const quillstroke::SignDataFields fields = broker.SignData();
        const std::string text = "signed by the consumer";
        const std::vector<std::uint8_t> signature =
            broker.SignCert({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        std::cout << "consumer: signed with " << fields.thumbprint << ", " << signature.size() << " bytes\n";
        return 0;
    } catch (const quillstroke::BrokerError& error) {
        std::cerr << "consumer: " << error.what() << "\n";
        return 1;
    }
}
