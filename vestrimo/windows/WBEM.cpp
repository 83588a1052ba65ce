// The WMI namespace helper and the WMI IPMI transport (class Microsoft_IPMI, method
// RequestResponse).
#include "WBEM.h"

#include <cstring>

#include "DEB.h"
#include "IPMIInterface_win.h"

using vestrimo::dprintf;

namespace {

// The helpers return these codes for bad arguments, a failed string allocation and a constructor
// that did not finish connecting. kSecurityInitialised is accepted beside S_OK after
// CoInitializeSecurity.
constexpr HRESULT kInvalidParameter = HRESULT(0x80041008);
constexpr HRESULT kOutOfMemory = HRESULT(0x80041006);
constexpr HRESULT kNotConnected = HRESULT(-1);
constexpr HRESULT kSecurityInitialised = HRESULT(0x80010119);

// The class and interface identifiers given to CoCreateInstance to get the locator.
const CLSID kWbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kIWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Wide texts go to the trace as they are, in the 8-bit code page.
void dwprintf(const char* format, const wchar_t* a, const wchar_t* b = L"", const wchar_t* c = L"")
{
    if (!Deb) {
        return;
    }
    char na[512], nb[512], nc[512];
    WideCharToMultiByte(CP_ACP, 0, a ? a : L"", -1, na, sizeof na, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, b ? b : L"", -1, nb, sizeof nb, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, c ? c : L"", -1, nc, sizeof nc, nullptr, nullptr);
    dprintf(format, na, nb, nc);
}

template <typename T>
void Release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

// The WMI transport reaches its connection through this pointer, so a WBEM built on other services
// can take the global's place.
WBEM* WbemInUse = &Wbem;

WBEM::WBEM(const wchar_t* nameSpace) : IsConnected(false), ComInitialised(false), Service(nullptr)
{
    // The global instance is built before main, so Deb is set here for the trace below to follow
    // the switch.
    SetDeb();
    dprintf("WBEM::WBEM()\n");
    HRESULT res = CoInitialize(nullptr);
    dprintf("  CoInitialize()=0x%X\n", unsigned(res));
    // S_FALSE means COM was already initialised on this thread; both results count. ComInitialised
    // lets the destructor balance the call with CoUninitialize. Any failure from here on returns
    // with IsConnected false, so every later helper answers kNotConnected.
    if (res != S_OK && res != S_FALSE) {
        return;
    }
    ComInitialised = true;
    res = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE, RPC_C_IMP_LEVEL_IMPERSONATE,
                               nullptr, EOAC_NONE, nullptr);
    dprintf("  CoInitializeSecurity()=0x%X\n", unsigned(res));
    if (res != S_OK && res != kSecurityInitialised) {
        return;
    }
    IWbemLocator* locator = nullptr;
    res = CoCreateInstance(kWbemLocator, nullptr, CLSCTX_INPROC_SERVER, kIWbemLocator,
                           reinterpret_cast<void**>(&locator));
    dprintf("  CoCreateInstance()=0x%X\n", unsigned(res));
    if (FAILED(res) || !locator) {
        return;
    }
    // A null namespace connects to root\cimv2.
    BSTR name = SysAllocString(nameSpace ? nameSpace : L"\\\\.\\root\\cimv2");
    res = name ? locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &Service)
               : kOutOfMemory;
    if (Deb) {
        char text[512];
        WideCharToMultiByte(CP_ACP, 0, name ? name : L"", -1, text, sizeof text, nullptr, nullptr);
        dprintf("  IWbemLocator::ConnectServer(%s)=0x%X\n", text, unsigned(res));
    }
    SysFreeString(name);
    // The locator is only needed to connect. After ConnectServer only Service is kept.
    locator->Release();
    if (FAILED(res) || !Service) {
        Service = nullptr;
        return;
    }
    // IsConnected is set only once the proxy blanket is set. If that step fails, Service stays
    // held until the destructor releases it.
    res = CoSetProxyBlanket(Service, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    dprintf("  CoSetProxyBlanket()=0x%X\n", unsigned(res));
    if (SUCCEEDED(res)) {
        IsConnected = true;
    }
}

// Takes services that are already connected and calls AddRef so the destructor's Release is
// balanced. COM is not initialised here, so the destructor does not uninitialise it.
WBEM::WBEM(IWbemServices* services) : IsConnected(services != nullptr), ComInitialised(false), Service(services)
{
    if (Service) {
        Service->AddRef();
    }
}

WBEM::~WBEM()
{
    dprintf("WBEM::~WBEM()\n");
    Release(Service);
    if (ComInitialised) {
        CoUninitialize();
    }
}

// Walks the class's instances one at a time and releases each one before the wanted zero-based
// index; index 2 releases positions 0 and 1 and returns 2. On S_OK the caller owns *object and
// must release it. Each Next waits at most 2000 ms. When there are fewer instances, the result is
// Next's own result, or WBEM_S_FALSE, and *object stays null.
HRESULT WBEM::GetClassObject(const wchar_t* className, uint16_t index, IWbemClassObject** object)
{
    if (Deb) {
        char text[512];
        WideCharToMultiByte(CP_ACP, 0, className ? className : L"", -1, text, sizeof text, nullptr, nullptr);
        dprintf("WBEM::GetClassObject(%s, %u)\n", text, index);
    }
    if (!IsConnected) {
        return kNotConnected;
    }
    if (!className || !object) {
        return kInvalidParameter;
    }
    *object = nullptr;
    BSTR name = SysAllocString(className);
    if (!name) {
        return kOutOfMemory;
    }
    IEnumWbemClassObject* instances = nullptr;
    HRESULT res = Service->CreateInstanceEnum(name, 0, nullptr, &instances);
    SysFreeString(name);
    dprintf("  IWbemServices::CreateInstanceEnum()=0x%X\n", unsigned(res));
    if (FAILED(res) || !instances) {
        // A success result with no enumerator is reported as an invalid parameter, so the caller
        // never gets S_OK with nothing.
        return FAILED(res) ? res : kInvalidParameter;
    }
    for (uint32_t position = 0;; ++position) {
        IWbemClassObject* found = nullptr;
        ULONG returned = 0;
        res = instances->Next(2000, 1, &found, &returned);
        dprintf("  IEnumWbemClassObject::Next()=0x%X\n", unsigned(res));
        if (res != S_OK || returned != 1 || !found) {
            Release(found);
            // An S_OK without exactly one object becomes WBEM_S_FALSE, so callers that test for
            // S_OK treat it as not found.
            if (res == S_OK) {
                res = WBEM_S_FALSE;
            }
            break;
        }
        if (position == index) {
            *object = found;
            break;
        }
        found->Release();
    }
    instances->Release();
    return res;
}

HRESULT WBEM::PutClassObjectProperty(IWbemClassObject* object, const wchar_t* name, VARIANT* value)
{
    dwprintf("WBEM::PutClassObjectProperty(%s)\n", name);
    if (!IsConnected) {
        return kNotConnected;
    }
    if (!object || !name) {
        return kInvalidParameter;
    }
    // The VARIANT is passed as it is; the caller keeps it and clears it.
    HRESULT res = object->Put(name, 0, value, 0);
    dprintf("  IWbemClassObject::Put()=0x%X\n", unsigned(res));
    return res;
}

HRESULT WBEM::GetClassObjectProperty(IWbemClassObject* object, const wchar_t* name, VARIANT* value)
{
    dwprintf("WBEM::GetClassObjectProperty(%s)\n", name);
    if (!value) {
        return kInvalidParameter;
    }
    // The VARIANT is set empty before any other check, so on every later return it holds a valid
    // value the caller can clear.
    VariantInit(value);
    if (!IsConnected) {
        return kNotConnected;
    }
    if (!object || !name) {
        return kInvalidParameter;
    }
    if (Deb) {
        // In trace mode the whole object text is printed before the property is read.
        BSTR text = nullptr;
        HRESULT res = object->GetObjectText(0, &text);
        dprintf("  IWbemClassObject::GetObjectText()=0x%X\n", unsigned(res));
        if (SUCCEEDED(res) && text) {
            dwprintf("%s\n", text);
        }
        SysFreeString(text);
    }
    CIMTYPE type = 0;
    HRESULT res = object->Get(name, 0, value, &type, nullptr);
    dprintf("  IWbemClassObject::Get()=0x%X (vtType=0x%X)\n", unsigned(res), unsigned(value->vt));
    if (SUCCEEDED(res)) {
        // The trace dumps the first 16 bytes of the VARIANT.
        dumphex(value, 16);
    }
    return res;
}

// Finds the instance at index, reads one property from it and releases the instance again. On S_OK
// the caller owns value and must clear it.
HRESULT WBEM::GetClassObjectProperty(const wchar_t* className, uint16_t index, const wchar_t* name, VARIANT* value)
{
    if (Deb) {
        char a[512], c[512];
        WideCharToMultiByte(CP_ACP, 0, className ? className : L"", -1, a, sizeof a, nullptr, nullptr);
        WideCharToMultiByte(CP_ACP, 0, name ? name : L"", -1, c, sizeof c, nullptr, nullptr);
        dprintf("WBEM::GetClassObjectProperty(%s, %u, %s)\n", a, index, c);
    }
    if (!value) {
        return kInvalidParameter;
    }
    VariantInit(value);
    if (!IsConnected) {
        return kNotConnected;
    }
    IWbemClassObject* object = nullptr;
    HRESULT res = GetClassObject(className, index, &object);
    if (res == S_OK && object) {
        res = GetClassObjectProperty(object, name, value);
    }
    Release(object);
    return res;
}

// Sends one IPMI request through the RequestResponse method of instance 0 of the IPMI class. The
// do/while(false) lets each failing step set its own error code and break to a single cleanup.
// Every call also stores the instance's BMCAddress in IpmiInterface.BmcAddr. A responder of 0xFFFF
// means that address. On success *length is the number of data bytes copied into buffer.
uint16_t SendRequestReceiveResponseMessageWMI(uint16_t responder, uint16_t netFnLun, uint8_t cmd,
                                              uint16_t reqLength, uint16_t* length, uint8_t* buffer)
{
    WBEM& wbem = *WbemInUse;
    TraceRequestLine('S', netFnLun, cmd, buffer, reqLength);
    uint16_t ret = IPMI_OK;
    VARIANT value;
    VariantInit(&value);
    BSTR path = nullptr, className = nullptr, methodName = nullptr;
    IWbemClassObject *classObject = nullptr, *inDefinition = nullptr, *inParameters = nullptr,
                     *outParameters = nullptr;
    SAFEARRAY* request = nullptr;
    uint8_t completionCode = 0;
    // The services are fetched before the connection check, but they are used only after it
    // passes.
    IWbemServices* services = wbem.Services();

    do {
        if (!wbem.Connected()) {
            ret = IPMI_ERR_WMI_NOT_CONNECTED;
            break;
        }
        if (wbem.GetClassObjectProperty(L"Microsoft_IPMI", 0, L"BMCAddress", &value) != S_OK || value.vt != VT_UI1) {
            ret = IPMI_ERR_WMI_NO_INSTANCE;
            break;
        }
        IpmiInterface.BmcAddr = value.bVal;
        dprintf("    BMCAddress = 0x%02X\n", value.bVal);
        if (responder == 0xFFFF) {
            responder = value.bVal;
        }
        VariantClear(&value);
        if (wbem.GetClassObjectProperty(L"Microsoft_IPMI", 0, L"__PATH", &value) != S_OK || value.vt != VT_BSTR) {
            ret = IPMI_ERR_WMI_PATH;
            break;
        }
        // __PATH is copied so that value can be cleared and used again for the parameters.
        if (!(path = SysAllocString(value.bstrVal))) {
            ret = IPMI_ERR_WMI_STRING;
            break;
        }
        VariantClear(&value);
        dwprintf("    __PATH = \"%s\"\n", path);

        if (!(className = SysAllocString(L"Microsoft_IPMI"))) {
            ret = IPMI_ERR_WMI_STRING;
            break;
        }
        dwprintf("  GetObject(%s): ", className);
        // The class definition supplies the method's input definition. SpawnInstance then makes a
        // writable object of input parameters from it.
        HRESULT res = services->GetObject(className, 0, nullptr, &classObject, nullptr);
        dprintf("Res = 0x%X\n", unsigned(res));
        if (FAILED(res) || !classObject) {
            ret = IPMI_ERR_WMI_CLASS;
            break;
        }
        if (!(methodName = SysAllocString(L"RequestResponse"))) {
            ret = IPMI_ERR_WMI_STRING;
            break;
        }
        dwprintf("  GetMethod(%s): ", methodName);
        res = classObject->GetMethod(methodName, 0, &inDefinition, nullptr);
        dprintf("Res = 0x%X\n", unsigned(res));
        if (FAILED(res) || !inDefinition) {
            ret = IPMI_ERR_WMI_METHOD;
            break;
        }
        dprintf("  SpawnInstance(): ");
        res = inDefinition->SpawnInstance(0, &inParameters);
        dprintf("Res = 0x%X\n", unsigned(res));
        if (FAILED(res) || !inParameters) {
            ret = IPMI_ERR_WMI_SPAWN;
            break;
        }
        // The array holds reqLength bytes starting at index 0; a length of 0 gives an empty array.
        if (!(request = SafeArrayCreateVector(VT_UI1, 0, reqLength))) {
            ret = IPMI_ERR_WMI_ARRAY;
            break;
        }
        for (LONG i = 0; i < LONG(reqLength) && ret == IPMI_OK; ++i) {
            if (FAILED(SafeArrayPutElement(request, &i, &buffer[i]))) {
                ret = IPMI_ERR_WMI_ARRAY_PUT;
            }
        }
        if (ret != IPMI_OK) {
            break;
        }

        struct In {
            const wchar_t* name;
            VARTYPE type;
            long number;
        };
        // The low two bits of netFnLun are the LUN and the rest is the netFn: 0x1D gives LUN 1 and
        // netFn 7. The responder is cut to one byte, and the data size is passed as VT_I4.
        const In in[] = {{L"Command", VT_UI1, cmd},
                         {L"Lun", VT_UI1, long(netFnLun & 0x03)},
                         {L"NetworkFunction", VT_UI1, long((netFnLun >> 2) & 0xFF)},
                         {L"RequestData", VT_ARRAY | VT_UI1, 0},
                         {L"RequestDataSize", VT_I4, reqLength},
                         {L"ResponderAddress", VT_UI1, long(responder & 0xFF)}};
        for (const In& item : in) {
            VariantClear(&value);
            value.vt = item.type;
            if (item.type == VT_UI1) {
                value.bVal = BYTE(item.number);
            } else if (item.type == VT_I4) {
                value.lVal = item.number;
            } else {
                value.parray = request;  // from here on released with the VARIANT
                // Setting request to null keeps the cleanup's SafeArrayDestroy from freeing the
                // array a second time.
                request = nullptr;
            }
            if (FAILED(inParameters->Put(item.name, 0, &value, 0))) {
                ret = IPMI_ERR_WMI_PARAMETER;
                break;
            }
        }
        VariantClear(&value);
        if (ret != IPMI_OK) {
            break;
        }
        if (Deb) {
            // Only in trace mode: reads Command back so the trace shows the whole input object.
            wbem.GetClassObjectProperty(inParameters, L"Command", &value);
            VariantClear(&value);
            dwprintf("  ExecMethod(%s, %s): ", path, methodName);
        }
        res = services->ExecMethod(path, methodName, 0, nullptr, inParameters, &outParameters, nullptr);
        dprintf("Res = 0x%X\n", unsigned(res));
        if (FAILED(res) || !outParameters) {
            ret = IPMI_ERR_WMI_EXEC;
            break;
        }
        if (FAILED(outParameters->Get(L"CompletionCode", 0, &value, nullptr, nullptr)) || value.vt != VT_UI1) {
            ret = IPMI_ERR_WMI_OUT_PARAMETER;
            break;
        }
        completionCode = value.bVal;
        VariantClear(&value);
        // A nonzero completion code becomes IPMI_ERR_COMPLETION_CODE plus the code, for example C1
        // gives base + 0xC1. No data is copied and *length is left unchanged.
        if (completionCode) {
            ret = uint16_t(IPMI_ERR_COMPLETION_CODE + completionCode);
            break;
        }
        // ResponseDataSize includes the completion code, so it must be at least 1, and the data is
        // one byte shorter.
        if (FAILED(outParameters->Get(L"ResponseDataSize", 0, &value, nullptr, nullptr)) || value.vt != VT_I4 ||
            value.lVal < 1) {
            ret = IPMI_ERR_WMI_OUT_PARAMETER;
            break;
        }
        // *length can only shrink. With capacity 16, a size of 5 gives 4 data bytes. A size of 40
        // keeps 16 and copies just 16. A size of 1 gives 0.
        if (uint32_t(value.lVal - 1) < *length) {
            *length = uint16_t(value.lVal - 1);
        }
        VariantClear(&value);
        if (FAILED(outParameters->Get(L"ResponseData", 0, &value, nullptr, nullptr)) ||
            value.vt != (VT_ARRAY | VT_UI1) || !value.parray) {
            ret = IPMI_ERR_WMI_OUT_PARAMETER;
            break;
        }
        // Element 0 is skipped, matching the size minus 1, and elements 1 to *length go into
        // buffer starting at index 0.
        for (LONG i = 1; i <= LONG(*length); ++i) {
            if (FAILED(SafeArrayGetElement(value.parray, &i, &buffer[i - 1]))) {
                ret = IPMI_ERR_WMI_ARRAY_GET;
                break;
            }
        }
        if (ret != IPMI_OK) {
            break;
        }
        TraceReplyLine('R', netFnLun, cmd, completionCode, buffer, *length);
    } while (false);

    // Runs on every path. Release and SysFreeString do nothing for the null pointers left by steps
    // that never ran.
    VariantClear(&value);
    if (request) {
        SafeArrayDestroy(request);
    }
    Release(outParameters);
    Release(inParameters);
    Release(inDefinition);
    Release(classObject);
    SysFreeString(methodName);
    SysFreeString(className);
    SysFreeString(path);
    if (ret != IPMI_OK) {
        dprintf("Ret = 0x%04X\n", ret);
    }
    return ret;
}
