// A small helper around a WMI namespace connection, and the global one that the WMI
// transport uses (namespace \\.\root\wmi, connected before main).
#pragma once
#include <windows.h>
#include <wbemidl.h>

#include <cstdint>

class WBEM {
public:
    explicit WBEM(const wchar_t* nameSpace = L"\\\\.\\root\\cimv2");
    // Uses services that are connected already (a reference is taken).
    explicit WBEM(IWbemServices* services);
    ~WBEM();
    WBEM(const WBEM&) = delete;
    WBEM& operator=(const WBEM&) = delete;

    HRESULT GetClassObject(const wchar_t* className, uint16_t index, IWbemClassObject** object);
    HRESULT PutClassObjectProperty(IWbemClassObject* object, const wchar_t* name, VARIANT* value);
    HRESULT GetClassObjectProperty(IWbemClassObject* object, const wchar_t* name, VARIANT* value);
    HRESULT GetClassObjectProperty(const wchar_t* className, uint16_t index, const wchar_t* name, VARIANT* value);

    bool Connected() const { return IsConnected; }
    IWbemServices* Services() const { return Service; }

private:
    bool IsConnected;
    bool ComInitialised;
    IWbemServices* Service;
};

extern WBEM Wbem;
// The connection the WMI transport uses: Wbem unless a test gives another.
extern WBEM* WbemInUse;
