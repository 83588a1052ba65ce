// The IPMI tool with the WMI transport whose provider answers through a LAN session to the
// test BMC: its output can be compared with a run over LAN.
//   vestrimo_wmi_lan.exe HOST USER PASSWORD -- VESTRIMO ARGUMENTS
#include <cstring>
#include <vector>

#include "DEB.h"
#include "FakeWmi.h"
#include "IPMIInterface_win.h"
#include "VESTRIMO.h"
#include "WBEM.h"

int main(int argc, char** argv)
{
    if (argc < 5 || strcmp(argv[4], "--") != 0) {
        fprintf(stderr, "usage: %s HOST USER PASSWORD -- ARGUMENTS\n", argv[0]);
        return 2;
    }
    // The provider's own way to the BMC; its trace stays out of the tool's output.
    static LAN_SESSION provider;
    const uint16_t savedDeb = Deb;
    Deb = 0;
    const uint16_t opened = provider.InitializeInterfaceLAN(argv[1], argv[2], argv[3], 4);
    if (opened != 0) {
        fprintf(stderr, "provider session: %u\n", opened);
        return 3;
    }
    WMI_SCRIPT script;
    script.Answer = [](const WMI_REQUEST& request) {
        uint8_t buffer[300] = {};
        memcpy(buffer, request.RequestData.data(), request.RequestData.size());
        uint16_t length = sizeof buffer;
        const uint16_t quiet = Deb;
        Deb = 0;
        const uint16_t ret = provider.SendRequestReceiveResponseMessageLAN(
            uint16_t(request.NetworkFunction << 2 | request.Lun), request.Command,
            uint16_t(request.RequestData.size()), &length, buffer);
        Deb = quiet;
        std::vector<uint8_t> answer;
        if (ret == 0) {
            answer.push_back(0x00);
            answer.insert(answer.end(), buffer, buffer + length);
        } else {
            answer.push_back(ret > 0x100 ? uint8_t(ret - 0x100) : 0xFF);
        }
        return answer;
    };
    Deb = savedDeb;
    FAKE_SERVICES* services = new FAKE_SERVICES(script);
    WBEM wbem(static_cast<IWbemServices*>(services));
    services->Release();
    WbemInUse = &wbem;

    std::vector<char*> arguments = {argv[0]};
    for (int i = 5; i < argc; ++i) arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    const int status = VestrimoMain(int(arguments.size() - 1), arguments.data());
    WbemInUse = &Wbem;
    return status;
}
