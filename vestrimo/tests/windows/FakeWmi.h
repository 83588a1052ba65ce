// Test support: a WMI namespace that serves the IPMI provider's class Microsoft_IPMI (instance
// 0 with BMCAddress and __PATH, method RequestResponse) from a script, records each request and
// fails at the step the script names.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RefusingWmi.h"

// One ExecMethod call as the fake recorded it: Types maps each in-parameter that was Put to its
// VARTYPE, while the byte fields are read from bVal and RequestDataSize from lVal whatever type
// was stored.
struct WMI_REQUEST {
    std::map<std::wstring, VARTYPE> Types;
    uint8_t Command = 0, Lun = 0, NetworkFunction = 0, ResponderAddress = 0;
    // The -1 survives only in a default-built value, because ExecMethod always overwrites it, with
    // 0 when the parameter was never Put.
    int32_t RequestDataSize = -1;
    std::vector<uint8_t> RequestData;
};

// Every fake built for one run holds this by reference, so it must outlive all of them; FailAt
// names the single step that fails and is matched as an exact string.
struct WMI_SCRIPT {
    // "", "no instance", "enum", "address type", "path type", "getobject", "getmethod", "spawn",
    // "put:<name>", "exec", "no out", "cc type", "size type", "size zero", "data type", "data short"
    std::string FailAt;
    // Served as instance 0's BMCAddress, as VT_UI1, or as VT_I4 under "address type".
    uint8_t BmcAddress = 0x20;
    // Completion code and data of a request.
    std::function<std::vector<uint8_t>(const WMI_REQUEST&)> Answer;
    // Appended by each ExecMethod that gets past the "exec" check, so "no out" still records its
    // request.
    std::vector<WMI_REQUEST> Requests;
};

// A property bag that stands in for the instance, the class object, the method in-parameters and
// the result alike; each property is a VARIANT it owns.
class FAKE_OBJECT : public REFUSING_OBJECT {
public:
    explicit FAKE_OBJECT(WMI_SCRIPT& script) : Script(script) {}
    ~FAKE_OBJECT() override
    {
        for (auto& p : Properties) VariantClear(&p.second);
    }
    void Set(const std::wstring& name, const VARIANT& value)
    {
        // Clearing first frees a replaced string or array; VariantCopy then makes a deep copy, so
        // the caller still owns its own value and must clear it.
        VariantClear(&Properties[name]);
        VariantCopy(&Properties[name], const_cast<VARIANT*>(&value));
    }
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG, VARIANT* value, CIMTYPE*, LONG*) override
    {
        auto found = Properties.find(name);
        if (found == Properties.end()) return WBEM_E_NOT_FOUND;
        // VariantCopy clears its destination first, so the uninitialised out-parameter is emptied
        // before the copy.
        VariantInit(value);
        return VariantCopy(value, &found->second);
    }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR name, LONG, VARIANT* value, CIMTYPE) override
    {
        // Fails only for the property named after "put:", with the wide name narrowed one char at
        // a time; "put:Lun", for example, stops only Lun.
        if (Script.FailAt == "put:" + std::string(name, name + wcslen(name))) return WBEM_E_TYPE_MISMATCH;
        Set(name, *value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR* text) override
    {
        *text = SysAllocString(L"instance of __PARAMETERS {};");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject** out) override
    {
        if (Script.FailAt == "spawn") return WBEM_E_FAILED;
        *out = new FAKE_OBJECT(Script);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject** in, IWbemClassObject** out) override
    {
        if (Script.FailAt == "getmethod") return WBEM_E_NOT_FOUND;
        *in = new FAKE_OBJECT(Script);
        if (out) *out = nullptr;
        return S_OK;
    }

    WMI_SCRIPT& Script;
    std::map<std::wstring, VARIANT> Properties;
};

// Hands out its objects in order, one per Next, and passes each reference to the caller; the
// destructor releases only the objects from At onwards, which were never handed out.
class FAKE_ENUM : public REFUSING_ENUM {
public:
    explicit FAKE_ENUM(std::vector<IWbemClassObject*> objects) : Objects(std::move(objects)) {}
    ~FAKE_ENUM() override
    {
        for (; At < Objects.size(); ++At) Objects[At]->Release();
    }
    HRESULT STDMETHODCALLTYPE Next(LONG, ULONG, IWbemClassObject** out, ULONG* returned) override
    {
        // The time-out and the requested count are ignored; at the end WBEM_S_FALSE comes back
        // with zero objects returned.
        if (At >= Objects.size()) {
            *returned = 0;
            return WBEM_S_FALSE;
        }
        *out = Objects[At++];
        *returned = 1;
        return S_OK;
    }
    std::vector<IWbemClassObject*> Objects;
    size_t At = 0;
};

class FAKE_SERVICES : public REFUSING_SERVICES {
public:
    explicit FAKE_SERVICES(WMI_SCRIPT& script) : Script(script) {}

    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject** out) override
    {
        // "enum" fails the call and "no instance" gives an empty enumeration; otherwise the
        // enumeration holds one instance with BMCAddress and __PATH.
        if (Script.FailAt == "enum") return WBEM_E_INVALID_CLASS;
        std::vector<IWbemClassObject*> objects;
        if (Script.FailAt != "no instance") {
            auto* instance = new FAKE_OBJECT(Script);
            VARIANT v;
            VariantInit(&v);
            if (Script.FailAt == "address type") {
                v.vt = VT_I4;
                v.lVal = Script.BmcAddress;
            } else {
                v.vt = VT_UI1;
                v.bVal = Script.BmcAddress;
            }
            instance->Set(L"BMCAddress", v);
            if (Script.FailAt == "path type") {
                v.vt = VT_I4;
                v.lVal = 0;
                instance->Set(L"__PATH", v);
            } else {
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(L"\\\\TEST\\root\\wmi:Microsoft_IPMI.InstanceName=\"ROOT\\\\IPMI_0\"");
                instance->Set(L"__PATH", v);
                // Set made its own copy, so the local string is freed here; the VT_I4 branches
                // hold nothing to free.
                VariantClear(&v);
            }
            objects.push_back(instance);
        }
        *out = new FAKE_ENUM(objects);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject** out,
                                        IWbemCallResult**) override
    {
        if (Script.FailAt == "getobject") return WBEM_E_NOT_FOUND;
        *out = new FAKE_OBJECT(Script);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject* in,
                                         IWbemClassObject** out, IWbemCallResult**) override
    {
        if (Script.FailAt == "exec") return WBEM_E_FAILED;
        WMI_REQUEST request;
        // The in-parameters must be a FAKE_OBJECT from GetMethod. Types is filled before the
        // lookups below, because operator[] inserts an empty VARIANT for a missing name, and that
        // VARIANT reads as 0.
        auto* params = static_cast<FAKE_OBJECT*>(in);
        for (auto& p : params->Properties) request.Types[p.first] = p.second.vt;
        auto byte = [&](const wchar_t* name) { return params->Properties[name].bVal; };
        request.Command = byte(L"Command");
        request.Lun = byte(L"Lun");
        request.NetworkFunction = byte(L"NetworkFunction");
        request.ResponderAddress = byte(L"ResponderAddress");
        request.RequestDataSize = params->Properties[L"RequestDataSize"].lVal;
        SAFEARRAY* data = params->Properties[L"RequestData"].parray;
        // With no array the bounds stay at 0 and -1, so the loop copies nothing.
        LONG low = 0, high = -1;
        if (data) {
            SafeArrayGetLBound(data, 1, &low);
            SafeArrayGetUBound(data, 1, &high);
        }
        for (LONG i = low; i <= high; ++i) {
            uint8_t b = 0;
            SafeArrayGetElement(data, &i, &b);
            request.RequestData.push_back(b);
        }
        Script.Requests.push_back(request);
        if (Script.FailAt == "no out") {
            *out = nullptr;
            return S_OK;
        }
        const std::vector<uint8_t> answer = Script.Answer ? Script.Answer(request) : std::vector<uint8_t>{0};
        auto* result = new FAKE_OBJECT(Script);
        VARIANT v;
        VariantInit(&v);
        v.vt = Script.FailAt == "cc type" ? VT_I4 : VT_UI1;
        if (v.vt == VT_I4) v.lVal = answer[0]; else v.bVal = answer[0];
        result->Set(L"CompletionCode", v);
        v.vt = Script.FailAt == "size type" ? VT_UI1 : VT_I4;
        // ResponseDataSize counts the completion code too, so the answer {00 11 22} gives 3; "size
        // zero" gives 0 and "size type" gives 1 as VT_UI1.
        if (v.vt == VT_I4) v.lVal = Script.FailAt == "size zero" ? 0 : LONG(answer.size()); else v.bVal = 1;
        result->Set(L"ResponseDataSize", v);
        // "data short" keeps only the completion code in the array, while ResponseDataSize still
        // gives the full count.
        const size_t kept = Script.FailAt == "data short" ? 1 : answer.size();
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(kept));
        for (LONG i = 0; i < LONG(kept); ++i) SafeArrayPutElement(array, &i, const_cast<uint8_t*>(&answer[i]));
        if (Script.FailAt == "data type") {
            SafeArrayDestroy(array);
            v.vt = VT_I4;
            v.lVal = 0;
        } else {
            v.vt = VT_ARRAY | VT_UI1;
            v.parray = array;
        }
        result->Set(L"ResponseData", v);
        // Frees the local array, or nothing for VT_I4, after Set has copied it.
        VariantClear(&v);
        *out = result;
        return S_OK;
    }

    WMI_SCRIPT& Script;
};
